# The Windows build's tests, run under Wine (the toolchain's emulator). GoogleTest is built here
# from Debian's sources with the cross compiler. Each test program is one test: discovering its
# cases one by one would start Wine once for every case.
set(TALVENTO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# Its own Windows threads, not winpthread's.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${TALVENTO_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# A prefix of the build's own, made by scripts/windows.sh; Wine's messages and its offers to
# install Mono and Gecko off.
set(TALVENTO_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the tests run in")
set(talvento_wine_environment
    "WINEPREFIX=${TALVENTO_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

function(talvento_windows_test name)
    add_executable(${name} core/${name}.cpp)
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest_main talvento_options)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${talvento_wine_environment}" TIMEOUT 300)
endfunction()

talvento_windows_test(ProxyEntryTest talvento_harvest talvento_results)
talvento_windows_test(ProxyRecognizerTest talvento_harvest)
talvento_windows_test(SourceFilesTest talvento_harvest)
talvento_windows_test(HarvestRunTest talvento_harvest)
talvento_windows_test(ChunkScanTest talvento_harvest)
talvento_windows_test(SourceFaultsTest talvento_harvest)
talvento_windows_test(DecodeTest talvento_harvest)
talvento_windows_test(PairFinderTest talvento_harvest)
talvento_windows_test(StreamTextTest talvento_harvest)
talvento_windows_test(ClipboardTextTest talvento_harvest)
talvento_windows_test(KeptFormTest talvento_cli)
talvento_windows_test(ResultListTest talvento_result_list)
talvento_windows_test(ResultFileTest talvento_results)
talvento_windows_test(ResultTextTest talvento_results)
talvento_windows_test(ResultStoreTest talvento_result_list)
talvento_windows_test(PlatformTest talvento_platform)
talvento_windows_test(WindowsPathTest talvento_platform)

# The Windows-only cases, with a helper program that holds files open, reports its arguments and
# moves bytes through its standard streams from another process.
add_executable(platform-helper core/PlatformHelper.cpp)
target_link_libraries(platform-helper PRIVATE talvento_platform talvento_options)
talvento_windows_test(WindowsPlatformTest talvento_platform)
add_dependencies(WindowsPlatformTest platform-helper)

# Links made on the Linux side, as Wine shows them.
add_test(NAME WindowsLinuxLinks
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/core/wine_linux_links.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:WindowsPlatformTest>)
set_tests_properties(WindowsLinuxLinks PROPERTIES ENVIRONMENT "${talvento_wine_environment}" TIMEOUT 300)

# A warning on a console, which Wine gives a program started on a terminal.
add_test(NAME WindowsConsoleWarning
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/core/wine_console.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:platform-helper>)
set_tests_properties(WindowsConsoleWarning PROPERTIES ENVIRONMENT "${talvento_wine_environment}" TIMEOUT 300)

# An interrupt while a save's new file exists.
add_test(NAME WindowsInterrupt
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/core/wine_interrupt.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:platform-helper>)
set_tests_properties(WindowsInterrupt PROPERTIES ENVIRONMENT "${talvento_wine_environment}" TIMEOUT 300)

# The command line's tests, the program started by Wine.
add_test(NAME HarvestCommandLine
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cli/harvest_cli_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
        $<TARGET_FILE:talvento-harvest>)
set_tests_properties(HarvestCommandLine PROPERTIES ENVIRONMENT "${talvento_wine_environment}" TIMEOUT 300)
