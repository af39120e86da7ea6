# The window's tests in the Windows build, run under Wine (the toolchain's emulator) on Qt's
# offscreen platform, which needs no X server. Wine hands a Windows program only the variables
# whose names begin with WINE, without that beginning: QtTest prints nothing without a console
# unless told to, and the offscreen platform finds fonts only in the folder it is given. The tests
# that need an X server (the X clipboard, the drag source) stay Linux's.
set(TALVENTO_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the tests run in")
set(TALVENTO_TEST_FONTS /usr/share/fonts/truetype/liberation2 CACHE PATH
    "The fonts of Qt's offscreen platform in the tests under Wine")
set(talvento_wine_ui_environment
    "WINEPREFIX=${TALVENTO_WINEPREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml="
    "WINEQT_QPA_PLATFORM=offscreen" "WINEQT_QPA_FONTDIR=Z:${TALVENTO_TEST_FONTS}" "WINEQT_FORCE_STDERR_LOGGING=1")

function(talvento_windows_ui_test name)
    add_executable(${name} ui/${name}.cpp ui/WindowTest.h)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE talvento_ui Qt6::Test talvento_options)
    add_test(NAME ${name} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/under_wine.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${talvento_wine_ui_environment}")
    talvento_windows_program(${name})
endfunction()

talvento_windows_ui_test(TFMainTest)
talvento_windows_ui_test(ResultButtonsTest)
talvento_windows_ui_test(SaveFolderTest)
talvento_windows_ui_test(DialogStateTest)
talvento_windows_ui_test(ResultViewTest)
talvento_windows_ui_test(TextMirrorTest)
talvento_windows_ui_test(StepQueueTest)
if(TARGET talvento-harvest)
    talvento_windows_ui_test(CommandLineTest)
    target_compile_definitions(CommandLineTest PRIVATE TALVENTO_HARVEST_CLI="$<TARGET_FILE:talvento-harvest>")
    add_dependencies(CommandLineTest talvento-harvest)
endif()
