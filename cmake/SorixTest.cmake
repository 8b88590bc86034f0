# sorix_add_test(<name> SOURCES <files...> LIBS <libs...> [DEFINITIONS <defs...>]
#                [PROPERTIES <test properties...>])
# One GoogleTest executable; every test case becomes a CTest test named "<name>.<Suite>.<Case>",
# with the given test properties (LABELS, FIXTURES_REQUIRED, a longer TIMEOUT, ...).
# GUI tests run on Qt's offscreen platform (the shared test main sets it), so the suite needs no
# display.
function(sorix_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINITIONS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock sorix_test_main)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SORIX_TEST_OUTPUT_DIR})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()
