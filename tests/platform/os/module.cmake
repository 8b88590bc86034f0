# The helper that reports its own executable path to the module test.
add_executable(sorix-exe-path-probe ${CMAKE_CURRENT_LIST_DIR}/helpers/exe_path_probe.cpp)
target_link_libraries(sorix-exe-path-probe PRIVATE sorix_platform_os)
set_target_properties(sorix-exe-path-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SORIX_TEST_OUTPUT_DIR}/helpers)
if(TARGET os_module_test)
  target_compile_definitions(os_module_test PRIVATE EXE_PATH_PROBE="$<TARGET_FILE:sorix-exe-path-probe>")
  add_dependencies(os_module_test sorix-exe-path-probe)
endif()
