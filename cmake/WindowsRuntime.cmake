# What the window's programs need beside them on Windows (DeployWindowsRuntime.cmake): at build
# time in each folder that holds one of them, so that they run under Wine straight from the build;
# at install time in the install prefix, for the setup program and the zip.
#
# talvento_windows_program(target) names a program; talvento_windows_runtime() then, once all are
# named, sets up both.

# The Qt plugins the programs load, named once: the system's windows, the tests' offscreen
# screen, and the style that draws the controls as Windows' own.
set(TALVENTO_QT_PLUGINS platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll)

find_program(TALVENTO_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
set(talvento_deploy_script ${CMAKE_CURRENT_LIST_DIR}/DeployWindowsRuntime.cmake)
set(talvento_qt_conf ${CMAKE_CURRENT_LIST_DIR}/windows-qt.conf)

function(talvento_windows_program target)
    set_property(GLOBAL APPEND PROPERTY TALVENTO_WINDOWS_PROGRAMS ${target})
endfunction()

function(talvento_windows_runtime)
    # Qt's libraries, and MinGW's runtime, which they load.
    get_target_property(qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT qt_core)
        get_target_property(qt_core Qt6::Core LOCATION)
    endif()
    get_filename_component(qt_bin ${qt_core} DIRECTORY)
    get_filename_component(qt_prefix ${qt_bin} DIRECTORY)
    set(search_dirs ${qt_bin})
    foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
            get_filename_component(dir ${path} DIRECTORY)
            get_filename_component(dir ${dir} REALPATH)
            list(APPEND search_dirs ${dir})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES search_dirs)
    string(CONCAT settings
        "set(PLUGIN_DIR [[${qt_prefix}/${QT6_INSTALL_PLUGINS}]])\n"
        "set(PLUGINS [[${TALVENTO_QT_PLUGINS}]])\n"
        "set(SEARCH_DIRS [[${search_dirs}]])\n"
        "set(OBJDUMP [[${TALVENTO_OBJDUMP}]])\n")
    set(script ${talvento_deploy_script})

    # The build: one step per folder, after the folder's programs are linked.
    get_property(targets GLOBAL PROPERTY TALVENTO_WINDOWS_PROGRAMS)
    if(TARGET talvento-harvest)
        list(APPEND targets talvento-harvest)
    endif()
    set(folders "")
    foreach(target IN LISTS targets)
        get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
        if(NOT folder)
            get_target_property(folder ${target} BINARY_DIR)
        endif()
        string(MAKE_C_IDENTIFIER "${folder}" key)
        if(NOT DEFINED programs_${key})
            list(APPEND folders ${folder})
        endif()
        list(APPEND programs_${key} ${target})
    endforeach()
    set(stamps "")
    foreach(folder IN LISTS folders)
        string(MAKE_C_IDENTIFIER "${folder}" key)
        set(files "")
        foreach(target IN LISTS programs_${key})
            list(APPEND files "$<TARGET_FILE:${target}>")
        endforeach()
        set(config ${PROJECT_BINARY_DIR}/windows-runtime/${key}.cmake)
        file(GENERATE OUTPUT ${config} CONTENT
            "set(PROGRAMS [[${files}]])\n${settings}set(DESTINATION [[${folder}]])\ninclude([[${script}]])\n")
        set(stamp ${PROJECT_BINARY_DIR}/windows-runtime/${key}.stamp)
        add_custom_command(OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} -P ${config}
            COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
            DEPENDS ${programs_${key}} ${script} ${talvento_qt_conf}
            COMMENT "Putting Qt and the MinGW runtime beside the programs in ${folder}"
            VERBATIM)
        list(APPEND stamps ${stamp})
    endforeach()
    add_custom_target(talvento_windows_runtime ALL DEPENDS ${stamps})

    # The install: beside the installed programs.
    set(installed "")
    foreach(target talvento talvento-harvest)
        if(TARGET ${target})
            list(APPEND installed "$<TARGET_FILE:${target}>")
        endif()
    endforeach()
    set(config ${PROJECT_BINARY_DIR}/windows-runtime/install.cmake)
    string(CONCAT content
        "set(PROGRAMS [[${installed}]])\n${settings}set(STRIP [[${CMAKE_STRIP}]])\n"
        "set(DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")\ninclude([[${script}]])\n")
    file(GENERATE OUTPUT ${config} CONTENT "${content}")
    install(SCRIPT ${config})
endfunction()
