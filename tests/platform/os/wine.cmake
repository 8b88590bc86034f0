# Windows programs under Debian's real wine: a Windows console stand-in for the programmer, built
# with mingw-w64, started by the batch runner in the tool's wine prefix. Labelled "wine"
# (ctest -L wine). The prefix is created once per test run, by the first test, in a data folder of
# the build tree; the last one waits for the end of the wine session.
find_program(SORIX_MINGW_CXX x86_64-w64-mingw32-g++)
find_program(SORIX_WINE wine)
find_program(SORIX_WINESERVER wineserver)
if(NOT SORIX_MINGW_CXX OR NOT SORIX_WINE OR NOT SORIX_WINESERVER)
  message(STATUS "Wine tests left out: they need wine and g++-mingw-w64-x86-64 "
                 "(scripts/install-deps.sh --tests)")
  return()
endif()

set(SORIX_WINE_STANDIN ${SORIX_TEST_OUTPUT_DIR}/helpers/lpcsp-win.exe)
add_custom_command(OUTPUT ${SORIX_WINE_STANDIN}
  COMMAND ${SORIX_MINGW_CXX} -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror -municode -static
          -o ${SORIX_WINE_STANDIN} ${CMAKE_CURRENT_LIST_DIR}/wine/lpcsp_win.cpp
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wine/lpcsp_win.cpp
  COMMENT "Building the Windows stand-in programmer with mingw-w64"
  VERBATIM)
add_custom_target(sorix-lpcsp-win ALL DEPENDS ${SORIX_WINE_STANDIN})

set(SORIX_WINE_DATA ${CMAKE_CURRENT_BINARY_DIR}/wine-data)
sorix_add_test(os_wine_setup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wine/wine_setup_test.cpp
  LIBS sorix_platform_os
  DEFINITIONS SORIX_WINE_DATA="${SORIX_WINE_DATA}"
  PROPERTIES LABELS wine TIMEOUT 300 FIXTURES_SETUP wine_prefix RESOURCE_LOCK wine_prefix)
sorix_add_test(os_wine_programmer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wine/wine_programmer_test.cpp
  LIBS sorix_platform_os
  DEFINITIONS SORIX_WINE_DATA="${SORIX_WINE_DATA}"
    BATCH_RUNNER="$<TARGET_FILE:sorix-batchrun>"
    WINE_STANDIN="${SORIX_WINE_STANDIN}"
  PROPERTIES LABELS wine TIMEOUT 300 FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix)
add_dependencies(os_wine_programmer_test sorix-lpcsp-win sorix-batchrun)
foreach(test os_wine_setup_test os_wine_programmer_test)
  target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR})  # helpers/
endforeach()

# Waits for the end of the prefix's wine session, so that no wine process outlives the tests.
add_test(NAME os_wine_session_end COMMAND ${SORIX_WINESERVER} -w)
set_tests_properties(os_wine_session_end PROPERTIES
  LABELS wine
  FIXTURES_CLEANUP wine_prefix
  ENVIRONMENT "WINEPREFIX=${SORIX_WINE_DATA}/sorixupdater/wine")
