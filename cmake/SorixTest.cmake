# How the test suite registers its executables. Every folder under tests/ does the same:
#
#   sorix_test_folder(LIBS <libs...>)
#     One GoogleTest executable per *_test.cpp file of the folder, named <prefix>_<file name>,
#     linked with the libraries given, the test support library and the shared test entry. The
#     prefix is the folder's path below tests/ without a leading "platform/", "/" becoming "_"
#     (tests/device: device, tests/platform/os: os). A test file dropped into the folder is
#     registered at the next build without any change here.
#
#   sorix_test_extras(<file> [LIBS <libs...>] [DEFINITIONS <defs...>]
#                     [PROGRAMS <MACRO>=<target>...] [DEPENDS <targets...>])
#     What one test of the folder needs beyond the folder's libraries, named by its file
#     (process_test.cpp). PROGRAMS passes the path of a program target to the test as the
#     compile definition MACRO (a string literal) and builds the program first; DEPENDS builds
#     other targets (files the test reads) first.
#
# Every test case becomes a CTest test named "<executable>.<Suite>.<Case>", so that
# `ctest -R device` selects a folder. GUI tests run on Qt's offscreen platform (the shared test
# entry sets it), so the suite needs no display.
#
# The toolkit: a test links the support library with its Qt part (sorix_test_support) and the
# entry that makes a QApplication (sorix_test_main), unless the variable SORIX_TEST_TOOLKIT is OFF
# where it is registered (tests/platform/os sets it for its folders: the OS half is tested without
# Qt) or the test says TOOLKIT OFF; it then links sorix_test_support_os and sorix_test_main_os.

# sorix_add_test(<name> SOURCES <files...> LIBS <libs...> [DEFINITIONS <defs...>]
#                [PROPERTIES <test properties...>] [TOOLKIT ON|OFF])
#     One test executable of the given sources, for tests outside a folder's rule (their own
#     folder of sources, test properties such as LABELS, FIXTURES_REQUIRED or a longer TIMEOUT).
function(sorix_add_test name)
  cmake_parse_arguments(ARG "" "TOOLKIT" "SOURCES;LIBS;DEFINITIONS;PROPERTIES" ${ARGN})
  if(NOT DEFINED ARG_TOOLKIT)
    if(DEFINED SORIX_TEST_TOOLKIT)
      set(ARG_TOOLKIT ${SORIX_TEST_TOOLKIT})
    else()
      set(ARG_TOOLKIT ON)
    endif()
  endif()
  if(ARG_TOOLKIT)
    set(support sorix_test_support sorix_test_main)
  else()
    set(support sorix_test_support_os sorix_test_main_os)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${support} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SORIX_TEST_OUTPUT_DIR})
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()

# The executable name of a test file of the current folder.
function(sorix_test_name file out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^platform/" "" folder "${folder}")
  string(REPLACE "/" "_" prefix "${folder}")
  get_filename_component(stem ${file} NAME_WE)
  set(${out} ${prefix}_${stem} PARENT_SCOPE)
endfunction()

function(sorix_test_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source ${sources})
    sorix_test_name(${source} name)
    sorix_add_test(${name} SOURCES ${source} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

function(sorix_test_extras file)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFINITIONS;PROGRAMS;DEPENDS" ${ARGN})
  sorix_test_name(${file} name)
  if(NOT TARGET ${name})
    message(FATAL_ERROR "sorix_test_extras: no test ${file} in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  foreach(program ${ARG_PROGRAMS})
    if(NOT program MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
      message(FATAL_ERROR "sorix_test_extras: PROGRAMS takes MACRO=target, not ${program}")
    endif()
    target_compile_definitions(${name} PRIVATE ${CMAKE_MATCH_1}="$<TARGET_FILE:${CMAKE_MATCH_2}>")
    add_dependencies(${name} ${CMAKE_MATCH_2})
  endforeach()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
endfunction()
