# The installed form of the component kit: the CMake package SorixKit. A consumer writes
#
#   find_package(SorixKit REQUIRED)
#   target_link_libraries(app PRIVATE SorixKit::SorixKit)
#
# and includes <sorixkit/sorixkit.h> (everything) or one unit by its name (<sorixkit/HmComm.h>).
# The kit's archive comes with the two archives of the platform layer it stands on
# (SorixKit::PlatformForms, SorixKit::PlatformOs), which SorixKit::SorixKit brings along. The
# public headers are installed under include/sorixkit in the layout of src/, so that they find
# each other as they do in the source tree. Everything here belongs to the install component SorixKit.
include(CMakePackageConfigHelpers)

set(SORIX_KIT_INCLUDE_ROOT ${CMAKE_INSTALL_INCLUDEDIR}/sorixkit)
set(SORIX_KIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/SorixKit)

set_target_properties(sorixkit PROPERTIES EXPORT_NAME SorixKit)
set_target_properties(sorix_platform_forms PROPERTIES EXPORT_NAME PlatformForms)
set_target_properties(sorix_platform_os PROPERTIES EXPORT_NAME PlatformOs)
# The headers use C++20; a consumer compiles them in that mode too.
target_compile_features(sorix_platform_os PUBLIC cxx_std_20)

install(TARGETS sorixkit sorix_platform_forms sorix_platform_os
  EXPORT SorixKitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT SorixKit
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${SORIX_KIT_INCLUDE_ROOT})

# The public headers: those that the unit headers reach, which is what a consumer compiles, and
# the simulated serial device with the pinning of the machine's ports (comname.h), with which a
# program runs the serial component without touching a real port. Backend internals and the test
# hooks (..._testing.h) are not among them. The install test checks that this is exactly what
# those headers reach (tests/install/kit_package_test.cmake).
set(SORIX_KIT_PUBLIC_HEADERS
  components/ListBoxEx.h
  components/TDosCmd.h
  components/TDosCmdOutput.h
  components/URLLink.h
  components/hmcomm/HmComm.h
  components/hmcomm/HmCommIo.h
  components/hmcomm/HmCommTypes.h
  components/hmcomm/HmCustomComm.h
  components/hmcomm/HmCustomThreadedComm.h
  components/hmcomm/HmStreamBuffer.h
  components/hmcomm/HmThreadedComm.h
  components/shoperation.h
  platform/forms/application/application.h
  platform/forms/application/forms.h
  platform/forms/controls/canvas.h
  platform/forms/controls/controls.h
  platform/forms/controls/graphics.h
  platform/forms/controls/listbox.h
  platform/forms/controls/listboxstrings.h
  platform/forms/controls/stdctrls.h
  platform/forms/controls/textwidthcache.h
  platform/forms/controls/virtualkeys.h
  platform/forms/controls/widgetcontrol.h
  platform/forms/messaging/windowhandles.h
  platform/forms/runtime/classes.h
  platform/forms/runtime/encoding.h
  platform/forms/runtime/memorystream.h
  platform/forms/runtime/messages.h
  platform/forms/runtime/palette.h
  platform/forms/runtime/stream.h
  platform/forms/runtime/stringlist.h
  platform/forms/runtime/sysutils.h
  platform/forms/threads/criticalsection.h
  platform/forms/threads/event.h
  platform/forms/threads/thread.h
  platform/os/core/fdobject.h
  platform/os/core/handles.h
  platform/os/core/io.h
  platform/os/core/iotypes.h
  platform/os/core/securityattributes.h
  platform/os/core/uniquefd.h
  platform/os/core/waitable.h
  platform/os/core/winerror.h
  platform/os/core/wintypes.h
  platform/os/file/filetypes.h
  platform/os/process/priority.h
  platform/os/process/process.h
  platform/os/process/processtypes.h
  platform/os/serial/commtimeouts.h
  platform/os/serial/commtypes.h
  platform/os/serial/comname.h
  platform/os/serial/pendingio.h
  platform/os/serial/serial_simulated.h
  platform/os/serial/serialport.h
  platform/os/text/ustring.h)
foreach(header ${SORIX_KIT_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header} DESTINATION ${SORIX_KIT_INCLUDE_ROOT}/${folder}
    COMPONENT SorixKit)
endforeach()
# The unit headers and sorixkit.h.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/sorixkit/ DESTINATION ${SORIX_KIT_INCLUDE_ROOT}
  COMPONENT SorixKit)

install(EXPORT SorixKitTargets NAMESPACE SorixKit:: DESTINATION ${SORIX_KIT_CMAKE_DIR}
  COMPONENT SorixKit)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/SorixKitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/SorixKitConfig.cmake INSTALL_DESTINATION ${SORIX_KIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/SorixKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/SorixKitConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/SorixKitConfigVersion.cmake
  DESTINATION ${SORIX_KIT_CMAKE_DIR} COMPONENT SorixKit)
