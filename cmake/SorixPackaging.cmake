# The Debian packages, built from a configured build by `cpack -G DEB` (scripts/package.sh does
# it all):
#   sorixupdater     the tool and everything installed without a component (its language files,
#                    the About picture, the batch runner, desktop entry, icons, AppStream
#                    metainfo, manual page)
#   libsorixkit-dev  the install component SorixKit: the kit's archives, headers, CMake package
# Dependencies on shared libraries (Qt 6, the C++ runtime) are worked out by dpkg-shlibdeps.
set(SORIX_MAINTAINER_MAIL "sorixupdater-team@users.noreply.example")
set(SORIX_APPSTREAM_ID org.sorixupdater.SorixUpdater)
set(SORIX_PRODUCT_NAME SorixUpdater)
set(SORIX_DESKTOP_ID sorixupdater)
set(SORIX_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
set(SORIX_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)

find_program(SORIX_GZIP gzip REQUIRED)

# Each package's documentation folder: copyright, the compressed changelog, and what else is given.
# Compressed with -9n, so that the same sources give the same bytes.
function(sorix_package_docs package component)
  set(dir ${SORIX_PACKAGING_DIR}/${package})
  set(SORIX_PACKAGE ${package})
  configure_file(${SORIX_PACKAGING_SOURCE}/changelog.in ${dir}/changelog @ONLY)
  configure_file(${SORIX_PACKAGING_SOURCE}/copyright ${dir}/copyright @ONLY)
  add_custom_command(OUTPUT ${dir}/changelog.gz
    COMMAND ${SORIX_GZIP} -9nkf ${dir}/changelog
    DEPENDS ${dir}/changelog VERBATIM)
  add_custom_target(sorix_docs_${package} ALL DEPENDS ${dir}/changelog.gz)
  install(FILES ${dir}/copyright ${dir}/changelog.gz ${ARGN}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

sorix_package_docs(sorixupdater Unspecified ${SORIX_PACKAGING_SOURCE}/README.Debian)
sorix_package_docs(libsorixkit-dev SorixKit)

# The manual page, and the AppStream metainfo that names the desktop entry.
set(VERSION ${PROJECT_VERSION})
configure_file(${SORIX_PACKAGING_SOURCE}/sorixupdater.1 ${SORIX_PACKAGING_DIR}/sorixupdater.1 @ONLY)
add_custom_command(OUTPUT ${SORIX_PACKAGING_DIR}/sorixupdater.1.gz
  COMMAND ${SORIX_GZIP} -9nkf ${SORIX_PACKAGING_DIR}/sorixupdater.1
  DEPENDS ${SORIX_PACKAGING_DIR}/sorixupdater.1 VERBATIM)
add_custom_target(sorix_manual ALL DEPENDS ${SORIX_PACKAGING_DIR}/sorixupdater.1.gz)
install(FILES ${SORIX_PACKAGING_DIR}/sorixupdater.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(${SORIX_PACKAGING_SOURCE}/sorixupdater.metainfo.xml.in
  ${SORIX_PACKAGING_DIR}/${SORIX_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${SORIX_PACKAGING_DIR}/${SORIX_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorixupdater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's synopsis is the first line of its own description below.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VENDOR "SorixUpdater team")
set(CPACK_PACKAGE_CONTACT "SorixUpdater team <${SORIX_MAINTAINER_MAIL}>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified SorixKit)
# Installed with DESTDIR and the prefix /usr, so that what the install writes naming the prefix
# (the desktop entry's Exec, the link on PATH) names /usr, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")

set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME sorixupdater)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "wine, x-terminal-emulator")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
  "firmware updater for Sorix sound devices over a serial port
SorixUpdater searches the serial ports for a Sorix sound device, takes an
Intel HEX firmware file, and starts the outside programmer lpcsp.exe (a
Windows one through wine) in a terminal window of its own.
.
Each user's settings and programmer are kept in
~/.local/share/sorixupdater/. Users must be in the group dialout to open
serial devices.")

set(CPACK_DEBIAN_SORIXKIT_PACKAGE_NAME libsorixkit-dev)
set(CPACK_DEBIAN_SORIXKIT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_SORIXKIT_PACKAGE_DEPENDS "qt6-base-dev, libc6-dev")
set(CPACK_DEBIAN_SORIXKIT_DESCRIPTION
  "serial port, console runner and shell components (static libraries)
The SorixUpdater component kit: a threaded serial port component, a console
command runner, shell file operations, a link label and an extended list
box, on a Qt 6 platform layer.
.
This package holds the static libraries, the headers and the CMake package
SorixKit (find_package(SorixKit)).")

include(CPack)
