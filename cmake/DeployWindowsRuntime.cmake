# Puts beside Windows programs what they need to run: the Qt plugins named in PLUGINS under
# plugins/, a qt.conf that points Qt there, and every library that the programs and the plugins
# load, as found in SEARCH_DIRS. A library found in none of them is the system's and stays out.
#
# Run as a script at build time:
#   cmake -DPROGRAMS=a.exe;b.exe -DPLUGIN_DIR=<Qt>/plugins -DPLUGINS=platforms/qwindows.dll;...
#         -DSEARCH_DIRS=<Qt>/bin;... -DOBJDUMP=x86_64-w64-mingw32-objdump -DDESTINATION=<folder>
#         -P DeployWindowsRuntime.cmake
# or included from install code with the same variables, DESTINATION then being the install prefix
# and STRIP the strip program for an install that strips.
cmake_minimum_required(VERSION 3.25)

foreach(variable PROGRAMS PLUGIN_DIR PLUGINS SEARCH_DIRS OBJDUMP DESTINATION)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "DeployWindowsRuntime: ${variable} is not set")
    endif()
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND ${OBJDUMP})

# Every file of the search folders by its lower-case name. CMake's reading of the programs' import
# tables gives the names in lower case, and so misses Qt6Core.dll on a file system that tells
# cases apart; the first folder that holds a name wins, as Windows' search would have it.
set(known_names "")
foreach(dir IN LISTS SEARCH_DIRS)
    file(GLOB candidates LIST_DIRECTORIES false "${dir}/*.dll")
    foreach(candidate IN LISTS candidates)
        get_filename_component(name ${candidate} NAME)
        string(TOLOWER ${name} lower)
        string(MAKE_C_IDENTIFIER "${lower}" key)
        if(NOT DEFINED library_${key})
            set(library_${key} ${candidate})
            list(APPEND known_names ${lower})
        endif()
    endforeach()
endforeach()

set(plugin_files "")
foreach(plugin IN LISTS PLUGINS)
    if(NOT EXISTS ${PLUGIN_DIR}/${plugin})
        message(FATAL_ERROR "DeployWindowsRuntime: no Qt plugin ${PLUGIN_DIR}/${plugin}")
    endif()
    list(APPEND plugin_files ${PLUGIN_DIR}/${plugin})
endforeach()

# Each round reads the files that the round before found by their lower-case names; CMake itself
# follows the libraries it found under their own names.
set(libraries "")
set(executables ${PROGRAMS})
set(modules ${plugin_files})
set(round_libraries "")
while(executables OR modules OR round_libraries)
    file(GET_RUNTIME_DEPENDENCIES
        EXECUTABLES ${executables}
        LIBRARIES ${round_libraries}
        MODULES ${modules}
        DIRECTORIES ${SEARCH_DIRS}
        RESOLVED_DEPENDENCIES_VAR resolved
        UNRESOLVED_DEPENDENCIES_VAR unresolved
        CONFLICTING_DEPENDENCIES_PREFIX conflicting
        PRE_EXCLUDE_REGEXES "^api-ms-win-" "^ext-ms-")
    # A library found both beside a program (a copy of an earlier run) and in a search folder
    # counts as not found: it is looked up below like the others.
    list(APPEND unresolved ${conflicting_FILENAMES})
    set(executables "")
    set(modules "")
    set(round_libraries "")
    list(APPEND libraries ${resolved})
    foreach(name IN LISTS unresolved)
        string(TOLOWER ${name} lower)
        string(MAKE_C_IDENTIFIER "${lower}" key)
        if(DEFINED library_${key})
            set(found ${library_${key}})
            if(NOT found IN_LIST libraries)
                list(APPEND libraries ${found})
                list(APPEND round_libraries ${found})
            endif()
        endif()
    endforeach()
endwhile()
list(REMOVE_DUPLICATES libraries)
list(SORT libraries)

if(NOT DEFINED CMAKE_INSTALL_MESSAGE)
    set(CMAKE_INSTALL_MESSAGE LAZY)
endif()
file(INSTALL ${libraries} DESTINATION ${DESTINATION} TYPE SHARED_LIBRARY)
set(installed "")
foreach(library IN LISTS libraries)
    get_filename_component(name ${library} NAME)
    list(APPEND installed ${DESTINATION}/${name})
endforeach()
foreach(plugin IN LISTS PLUGINS)
    get_filename_component(folder ${plugin} DIRECTORY)
    file(INSTALL ${PLUGIN_DIR}/${plugin} DESTINATION ${DESTINATION}/plugins/${folder} TYPE SHARED_LIBRARY)
    list(APPEND installed ${DESTINATION}/plugins/${plugin})
endforeach()
# An install that strips (cmake --install --strip, CPack's CPACK_STRIP_FILES) strips these too:
# MinGW's runtime carries its debugging information, ten times the size of its code.
if(CMAKE_INSTALL_DO_STRIP AND DEFINED STRIP)
    foreach(file IN LISTS installed)
        execute_process(COMMAND ${STRIP} --strip-unneeded "$ENV{DESTDIR}${file}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "DeployWindowsRuntime: ${STRIP} failed on $ENV{DESTDIR}${file}")
        endif()
    endforeach()
endif()
# Qt's prefix is the programs' folder, wherever Qt6Core.dll would place it.
file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/windows-qt.conf DESTINATION ${DESTINATION} RENAME qt.conf)
