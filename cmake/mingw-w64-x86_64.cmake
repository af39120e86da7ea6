# CMake toolchain file: cross-compile for 64-bit Windows with Debian's
# MinGW-w64 (package g++-mingw-w64-x86-64-posix, POSIX thread model, which
# std::thread / std::mutex need).
#
# Usage:
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTALVENTO_QT_WINDOWS="$(scripts/qt-windows.sh --print-prefix)"
#
# Finding Qt: the find-root modes below restrict find_package() /
# find_library() / find_path() to the directories in CMAKE_FIND_ROOT_PATH,
# so CMAKE_PREFIX_PATH alone does NOT find a cross-built Qt. Give the Qt
# prefix either as TALVENTO_QT_WINDOWS (preferred), or append it to
# CMAKE_FIND_ROOT_PATH on the command line (-DCMAKE_FIND_ROOT_PATH=<prefix>;
# it is kept and extended here, not overwritten), or configure through the
# installed <prefix>/bin/qt-cmake.
#
# Running tests: CMAKE_CROSSCOMPILING_EMULATOR is wine, so ctest runs the
# .exe files. Qt programs under wine need the Qt and MinGW runtime DLLs on
# WINEPATH and, headless, WINEQT_QPA_PLATFORM=offscreen (Wine hands
# WINEQT_* to the program as QT_*).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALVENTO_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${TALVENTO_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TALVENTO_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TALVENTO_MINGW_TRIPLET}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${TALVENTO_MINGW_TRIPLET}-gcc-ar-posix ${TALVENTO_MINGW_TRIPLET}-ar)
find_program(CMAKE_RANLIB NAMES ${TALVENTO_MINGW_TRIPLET}-gcc-ranlib-posix ${TALVENTO_MINGW_TRIPLET}-ranlib)

# Where Qt for Windows lives (output of scripts/qt-windows.sh --print-prefix).
set(TALVENTO_QT_WINDOWS "" CACHE PATH "Prefix of the cross-built Qt 6 for Windows")

# Keep whatever the caller put into CMAKE_FIND_ROOT_PATH and add ours.
# The toolchain file is read more than once (also for try_compile), so only
# append entries that are not there yet.
foreach(_talvento_root /usr/${TALVENTO_MINGW_TRIPLET} ${TALVENTO_QT_WINDOWS})
    if(NOT _talvento_root IN_LIST CMAKE_FIND_ROOT_PATH)
        list(APPEND CMAKE_FIND_ROOT_PATH "${_talvento_root}")
    endif()
endforeach()
unset(_talvento_root)
# try_compile projects get these too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALVENTO_QT_WINDOWS)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Run cross-built executables (ctest, custom commands) through wine.
# Debian 12: package "wine" provides /usr/bin/wine, which starts the 64-bit
# loader from package "wine64" (/usr/lib/wine/wine64).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(TALVENTO_WINE NAMES wine wine64 wine-stable
                 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
    if(TALVENTO_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${TALVENTO_WINE}")
    endif()
endif()
