# The installed form of the component kit: the CMake package SorixKit. A consumer writes
#
#   find_package(SorixKit REQUIRED)
#   target_link_libraries(app PRIVATE SorixKit::SorixKit)
#
# and includes <sorixkit/sorixkit.h> (everything) or one unit by its name (<sorixkit/HmComm.h>).
# The kit's archive comes with the two archives of the platform layer it stands on
# (SorixKit::PlatformForms, SorixKit::PlatformOs), which SorixKit::SorixKit brings along. The
# headers are installed under include/sorixkit in the layout of src/, so that they find each other
# as they do in the source tree. Everything here belongs to the install component SorixKit.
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

install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/platform DESTINATION ${SORIX_KIT_INCLUDE_ROOT}
  COMPONENT SorixKit FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/ DESTINATION ${SORIX_KIT_INCLUDE_ROOT}/components
  COMPONENT SorixKit FILES_MATCHING PATTERN "*.h" PATTERN include EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/src/about/URLLink.h DESTINATION ${SORIX_KIT_INCLUDE_ROOT}/about
  COMPONENT SorixKit)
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
