# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts where (GNUInstallDirs), and the Debian package built from the same
# rules by CPack (scripts/package.sh).

set(VELMORA_PACKAGING ${CMAKE_CURRENT_LIST_DIR})
set(VELMORA_LAUNCHER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/velmora)
set(VELMORA_LAUNCHER_FULL ${CMAKE_INSTALL_FULL_LIBEXECDIR}/velmora/velmora-launch)
set(VELMORA_REPORT_LAUNCHER_FULL ${CMAKE_INSTALL_FULL_LIBEXECDIR}/velmora/velmora-report-launch)
file(RELATIVE_PATH VELMORA_LAUNCHER_TO_PROGRAM ${CMAKE_INSTALL_FULL_LIBEXECDIR}/velmora
     ${CMAKE_INSTALL_FULL_BINDIR})

install(TARGETS velmora velmora-reader-sim velmora-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The menu starts the program through the launcher, which gives it a working folder.
configure_file(${VELMORA_PACKAGING}/velmora.desktop.in ${CMAKE_BINARY_DIR}/packaging/velmora.desktop
               @ONLY)
configure_file(${VELMORA_PACKAGING}/velmora-launch.in ${CMAKE_BINARY_DIR}/packaging/velmora-launch
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/velmora-launch DESTINATION ${VELMORA_LAUNCHER_DIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/velmora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# "Velmora Report" reports the folder the menu's Velmora records into and opens the page.
configure_file(${VELMORA_PACKAGING}/velmora-report.desktop.in
               ${CMAKE_BINARY_DIR}/packaging/velmora-report.desktop @ONLY)
configure_file(${VELMORA_PACKAGING}/velmora-report-launch.in
               ${CMAKE_BINARY_DIR}/packaging/velmora-report-launch @ONLY FILE_PERMISSIONS OWNER_READ
               OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/velmora-report-launch
        DESTINATION ${VELMORA_LAUNCHER_DIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/velmora-report.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

install(FILES ${VELMORA_PACKAGING}/velmora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Menus that take no SVG look for a 48x48 picture; rendered from the SVG when rsvg-convert
# (librsvg2-bin, installed by scripts/install-deps.sh) is there.
find_program(VELMORA_RSVG_CONVERT rsvg-convert)
if(VELMORA_RSVG_CONVERT)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/48x48/velmora.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/48x48
    COMMAND ${VELMORA_RSVG_CONVERT} --width 48 --height 48 --output
            ${CMAKE_BINARY_DIR}/packaging/48x48/velmora.png ${VELMORA_PACKAGING}/velmora.svg
    DEPENDS ${VELMORA_PACKAGING}/velmora.svg
    COMMENT "Rendering the 48x48 menu icon"
    VERBATIM)
  add_custom_target(velmora_icon_png ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/48x48/velmora.png)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/48x48/velmora.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
else()
  message(STATUS "rsvg-convert not found: installing the SVG icon only")
endif()

# The unattended station: a unit that is installed, not enabled (README, "An unattended station").
set(VELMORA_FULL_DOCDIR ${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/velmora)
configure_file(${VELMORA_PACKAGING}/velmora.service.in ${CMAKE_BINARY_DIR}/packaging/velmora.service
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/velmora.service
        DESTINATION lib/systemd/system)

# The collector of several stations: its program and a unit that is installed, not enabled
# (README, "Several stations: the collector").
if(TARGET velmora-collector)
  install(TARGETS velmora-collector RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${VELMORA_PACKAGING}/velmora-collector.service.in
                 ${CMAKE_BINARY_DIR}/packaging/velmora-collector.service @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/velmora-collector.service
          DESTINATION lib/systemd/system)
endif()

set(VELMORA_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${VELMORA_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/main-window.png ${CMAKE_SOURCE_DIR}/docs/report.png
        DESTINATION ${VELMORA_DOCDIR}/docs)
install(FILES ${VELMORA_PACKAGING}/copyright DESTINATION ${VELMORA_DOCDIR})

# The changelog and the manual pages, compressed as Debian wants them: gzip -9 without a name or
# time stamp, so the same sources give the same bytes. The pages carry the version.
find_program(VELMORA_GZIP gzip REQUIRED)
set(VELMORA_VERSION ${PROJECT_VERSION})
set(VELMORA_DOC_BUILD ${CMAKE_BINARY_DIR}/packaging/doc)
set(velmora_pages velmora velmora-reader-sim velmora-report velmora-collector)
set(velmora_compressed)
foreach(page IN LISTS velmora_pages)
  configure_file(${VELMORA_PACKAGING}/man/${page}.1 ${VELMORA_DOC_BUILD}/${page}.1 @ONLY)
endforeach()
add_custom_command(
  OUTPUT ${VELMORA_DOC_BUILD}/changelog
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/CHANGELOG ${VELMORA_DOC_BUILD}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG
  VERBATIM)
foreach(doc IN LISTS velmora_pages ITEMS changelog)
  set(source ${VELMORA_DOC_BUILD}/${doc})
  if(NOT doc STREQUAL "changelog")
    set(source ${source}.1)
  endif()
  add_custom_command(
    OUTPUT ${source}.gz
    COMMAND ${VELMORA_GZIP} -9 -n -k -f ${source}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND velmora_compressed ${source}.gz)
endforeach()
add_custom_target(velmora_docs ALL DEPENDS ${velmora_compressed})
install(FILES ${VELMORA_DOC_BUILD}/changelog.gz DESTINATION ${VELMORA_DOCDIR})
install(FILES ${VELMORA_DOC_BUILD}/velmora.1.gz ${VELMORA_DOC_BUILD}/velmora-reader-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The report's page only with the report: its subdirectory is added before this file.
if(TARGET velmora-report)
  install(FILES ${VELMORA_DOC_BUILD}/velmora-report.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET velmora-collector)
  install(FILES ${VELMORA_DOC_BUILD}/velmora-collector.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# lintian passes the package clean today; a tag that has to stay is named in this file, each with
# its reason in a comment, and lintian reads it from the installed package.
if(EXISTS ${VELMORA_PACKAGING}/lintian-overrides)
  install(FILES ${VELMORA_PACKAGING}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME velmora)
endif()

# The Debian package. Its paths are the ones configured above, so the desktop entry's launcher
# path holds: scripts/package.sh configures the prefix /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "passage timer for RFID tags on serial readers")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora records the passages of RFID tags at up to eight serial readers:\n"
    "which tag, at which reader, when it arrived and how long it stayed.\n"
    "Passages go to hourly log files, to the on-screen log and to statistics\n"
    "per reader and per tag. A tag list file gives the tags names.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora team <velmora@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.example.org/")
# Depends: from the libraries the programs link (dpkg-shlibdeps), Qt's serial port among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The unit's system user is made by postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${VELMORA_PACKAGING}/postinst ${VELMORA_PACKAGING}/prerm ${VELMORA_PACKAGING}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
# scripts/package.sh builds the packaged targets itself; without this CPack would first build
# every test and benchmark too.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
