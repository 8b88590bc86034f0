# Installs the component kit into a fresh prefix (component SorixKit only), then configures, builds
# and runs examples/kit-consumer against that prefix alone, offscreen. Fails when the package, its
# headers or its link interface would not serve a program of its own.
#
# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DWORK_DIR=<scratch> [-DSANITIZE=<-fsanitize=...>]
#       [-DPREFIX=<prefix>] -P kit_package_test.cmake
# With PREFIX, the kit is taken from there as it is installed already (the Debian package's
# files, for instance) instead of being installed afresh.
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "kit_package_test: ${var} is not set")
  endif()
endforeach()

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(consumer ${WORK_DIR}/consumer)
if(DEFINED PREFIX)
  set(prefix ${PREFIX})
else()
  set(prefix ${WORK_DIR}/prefix)
  run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --component SorixKit --prefix ${prefix})
endif()
if(NOT EXISTS ${prefix}/include/sorixkit/sorixkit.h)
  message(FATAL_ERROR "the install holds no include/sorixkit/sorixkit.h")
endif()

# The consumer sees the public interface only: every installed header is reached from the unit
# headers (the simulated serial device's headers included), and none declares a test hook.
set(include_root ${prefix}/include/sorixkit)
file(GLOB_RECURSE installed RELATIVE ${include_root} ${include_root}/*.h)
set(reached)
set(pending sorixkit.h HmComm.h ListBoxEx.h TDosCmd.h URLLink.h shoperation.h
    platform/os/serial/comname.h platform/os/serial/serial_simulated.h)
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST reached)
    continue()
  endif()
  if(NOT EXISTS ${include_root}/${header})
    message(FATAL_ERROR "the install lacks include/sorixkit/${header}, which a public header includes")
  endif()
  list(APPEND reached ${header})
  file(STRINGS ${include_root}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(folder ${header} DIRECTORY)
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
    if(folder AND EXISTS ${include_root}/${folder}/${name})
      list(APPEND pending ${folder}/${name})
    else()
      list(APPEND pending ${name})
    endif()
  endforeach()
endwhile()
foreach(header ${installed})
  if(NOT header IN_LIST reached)
    message(FATAL_ERROR "include/sorixkit/${header} is installed, but no public header reaches it")
  endif()
  file(STRINGS ${include_root}/${header} hooks REGEX "ForTesting")
  if(hooks)
    message(FATAL_ERROR "include/sorixkit/${header} declares a test hook: ${hooks}")
  endif()
endforeach()

# Only the fresh prefix is searched for the package, never the build tree.
set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/kit-consumer -B ${consumer} -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror ${SANITIZE}"
    "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE}")
find_program(ccache ccache)
if(ccache)
  list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${ccache})
endif()
run_step("configure the consumer" ${configure})
run_step("build the consumer" ${CMAKE_COMMAND} --build ${consumer})
run_step("run the consumer" ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
         ${consumer}/kit-consumer)
message(STATUS "${step_output}")
