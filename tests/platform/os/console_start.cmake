# The stand-in terminal emulator of the console start tests, and the programs they run.
add_executable(sorix-fake-terminal ${CMAKE_CURRENT_LIST_DIR}/helpers/fake_terminal.cpp)
set_target_properties(sorix-fake-terminal PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SORIX_TEST_OUTPUT_DIR}/helpers)
if(TARGET os_console_start_test)
  target_compile_definitions(os_console_start_test PRIVATE
    FAKE_TERMINAL="$<TARGET_FILE:sorix-fake-terminal>"
    ARGV_RECORDER="$<TARGET_FILE:sorix-argv-recorder>"
    BATCH_RUNNER="$<TARGET_FILE:sorix-batchrun>")
  add_dependencies(os_console_start_test sorix-fake-terminal sorix-argv-recorder sorix-batchrun)
endif()
