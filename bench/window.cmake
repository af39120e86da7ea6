# window-bench: whole runs in the real window, offscreen, beside harvest-files.
if(TALVENTO_BUILD_UI)
    find_package(Qt6 REQUIRED COMPONENTS Test)

    add_executable(window-bench WindowBench.cpp)
    target_link_libraries(window-bench PRIVATE talvento_ui Qt6::Test talvento_options)
    if(TARGET harvest-files)
        target_compile_definitions(window-bench PRIVATE TALVENTO_HARVEST_FILES="$<TARGET_FILE:harvest-files>")
        add_dependencies(window-bench harvest-files)
    endif()
endif()
