# The output helper that pipe and command-runner tests start as a child, and the definition that
# passes its path to the pipe test.
add_executable(sorix-output-child ${CMAKE_CURRENT_LIST_DIR}/helpers/output_child.cpp)
set_target_properties(sorix-output-child
  PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SORIX_TEST_OUTPUT_DIR}/helpers)
if(TARGET os_pipe_test)
  target_compile_definitions(os_pipe_test PRIVATE
    OUTPUT_CHILD="$<TARGET_FILE:sorix-output-child>")
  add_dependencies(os_pipe_test sorix-output-child)
endif()
