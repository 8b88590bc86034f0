# The helper that plays wine in the wine prefix tests.
add_executable(sorix-fake-wine ${CMAKE_CURRENT_LIST_DIR}/helpers/fake_wine.cpp)
set_target_properties(sorix-fake-wine PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SORIX_TEST_OUTPUT_DIR}/helpers)
if(TARGET os_wine_prefix_test)
  target_compile_definitions(os_wine_prefix_test PRIVATE FAKE_WINE="$<TARGET_FILE:sorix-fake-wine>")
  add_dependencies(os_wine_prefix_test sorix-fake-wine)
endif()
