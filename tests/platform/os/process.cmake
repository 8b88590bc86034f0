# Helper programs of the process, batch runner and mutex tests, and the compile definitions that
# pass their paths to those tests.
set(SORIX_OS_HELPER_DIR ${SORIX_TEST_OUTPUT_DIR}/helpers)

add_executable(sorix-argv-recorder ${CMAKE_CURRENT_LIST_DIR}/helpers/argv_recorder.cpp)
add_executable(sorix-exit-with ${CMAKE_CURRENT_LIST_DIR}/helpers/exit_with.cpp)
add_executable(sorix-mutex-probe ${CMAKE_CURRENT_LIST_DIR}/helpers/mutex_probe.cpp)
target_link_libraries(sorix-mutex-probe PRIVATE sorix_platform_os)
set_target_properties(sorix-argv-recorder sorix-exit-with sorix-mutex-probe
  PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SORIX_OS_HELPER_DIR})

foreach(test os_process_test os_batchrun_test os_mutex_test)
  if(TARGET ${test})
    target_compile_definitions(${test} PRIVATE
      ARGV_RECORDER="$<TARGET_FILE:sorix-argv-recorder>"
      EXIT_WITH="$<TARGET_FILE:sorix-exit-with>"
      MUTEX_PROBE="$<TARGET_FILE:sorix-mutex-probe>"
      BATCH_RUNNER="$<TARGET_FILE:sorix-batchrun>")
    add_dependencies(${test} sorix-argv-recorder sorix-exit-with sorix-mutex-probe sorix-batchrun)
  endif()
endforeach()
