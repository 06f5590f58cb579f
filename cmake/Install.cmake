# What `cmake --install` puts under the prefix, where a Linux system looks
# for it: the programs in bin/, the libretro core in lib/libretro/ (under
# /usr, in the architecture's folder, lib/x86_64-linux-gnu/libretro/) with
# its info file in share/libretro/info/, the desktop entry, the icons, the
# AppStream metainfo, the manual pages, the bundled demo in share/lumavox/,
# and the licence and the changelog in share/doc/lumavox/. Nothing
# installed reads the source tree: the files that name a path are made with
# the installed one.
include(GNUInstallDirs)

# The AppStream component's id, the project's home page and where the
# screenshot is published (docs/demo.png at the release's tag).
set(LUMAVOX_APP_ID io.github.lumavox.lumavox)
set(LUMAVOX_HOME_URL "https://github.com/lumavox/lumavox" CACHE STRING "lumavox's home page")
set(LUMAVOX_SCREENSHOT_URL "https://raw.githubusercontent.com/lumavox/lumavox/v${PROJECT_VERSION}/docs/demo.png")
# The day the version was released, for the metainfo's release entry and
# the manual pages: the date of the changelog's last entry, which names the
# version in project().
set(LUMAVOX_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMAVOX_CHANGELOG})
file(STRINGS ${LUMAVOX_CHANGELOG} LUMAVOX_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT LUMAVOX_CHANGELOG_TOP MATCHES "^lumavox \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog's last entry is not for version ${PROJECT_VERSION}")
endif()
# Its sign-off line: " -- NAME <MAIL>  Mon, 04 Jan 2027 00:00:00 +0000".
file(STRINGS ${LUMAVOX_CHANGELOG} LUMAVOX_CHANGELOG_DATE REGEX "^ -- " LIMIT_COUNT 1)
set(LUMAVOX_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(LUMAVOX_MONTH -1)
if(LUMAVOX_CHANGELOG_DATE MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  set(LUMAVOX_DAY ${CMAKE_MATCH_1})
  set(LUMAVOX_YEAR ${CMAKE_MATCH_3})
  list(FIND LUMAVOX_MONTHS "${CMAKE_MATCH_2}" LUMAVOX_MONTH)
endif()
if(LUMAVOX_MONTH LESS 0)
  message(FATAL_ERROR "packaging/changelog's last entry has no date")
endif()
math(EXPR LUMAVOX_MONTH "${LUMAVOX_MONTH} + 1")
if(LUMAVOX_MONTH LESS 10)
  set(LUMAVOX_MONTH 0${LUMAVOX_MONTH})
endif()
set(LUMAVOX_RELEASE_DATE ${LUMAVOX_YEAR}-${LUMAVOX_MONTH}-${LUMAVOX_DAY})
set(LUMAVOX_DEMO_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/lumavox)
set(LUMAVOX_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(LUMAVOX_INSTALLED_DIR ${CMAKE_BINARY_DIR}/installed)

configure_file(${LUMAVOX_PACKAGING_DIR}/lumavox.metainfo.xml
  ${LUMAVOX_INSTALLED_DIR}/${LUMAVOX_APP_ID}.metainfo.xml @ONLY)
# The desktop entry and the manual page name the demo's path, so they are
# made when they are installed, for the prefix they are installed under
# (cmake --install --prefix may give another than the build's).
set(LUMAVOX_MAKE_INSTALLED_FILES "
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(LUMAVOX_RELEASE_DATE ${LUMAVOX_RELEASE_DATE})
  set(LUMAVOX_DEMO_PATH \${CMAKE_INSTALL_PREFIX}/${LUMAVOX_DEMO_INSTALL_DIR}/demo.nes)
  configure_file(${LUMAVOX_PACKAGING_DIR}/lumavox.desktop ${LUMAVOX_INSTALLED_DIR}/lumavox.desktop @ONLY)
  foreach(page lumavox.6 lumavox-bench.6)
    configure_file(${CMAKE_SOURCE_DIR}/docs/\${page} ${LUMAVOX_INSTALLED_DIR}/\${page} @ONLY)
  endforeach()
  # Manual pages and the changelog are installed compressed, as Debian keeps them.
  configure_file(${LUMAVOX_PACKAGING_DIR}/changelog ${LUMAVOX_INSTALLED_DIR}/changelog COPYONLY)
  execute_process(COMMAND gzip -9 -n -f ${LUMAVOX_INSTALLED_DIR}/lumavox.6 ${LUMAVOX_INSTALLED_DIR}/lumavox-bench.6
      ${LUMAVOX_INSTALLED_DIR}/changelog
    COMMAND_ERROR_IS_FATAL ANY)
")

if(TARGET lumavox)
  install(CODE "${LUMAVOX_MAKE_INSTALLED_FILES}")
  install(TARGETS lumavox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${LUMAVOX_INSTALLED_DIR}/lumavox.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${LUMAVOX_INSTALLED_DIR}/${LUMAVOX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${LUMAVOX_PACKAGING_DIR}/lumavox.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  install(FILES ${LUMAVOX_PACKAGING_DIR}/lumavox.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${LUMAVOX_INSTALLED_DIR}/lumavox.6.gz ${LUMAVOX_INSTALLED_DIR}/lumavox-bench.6.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${LUMAVOX_ROM_DIR}/demo.nes DESTINATION ${LUMAVOX_DEMO_INSTALL_DIR})
  install(FILES ${LUMAVOX_INSTALLED_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(TARGETS lumavox-bench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET lumavox_libretro)
  # Under /usr, the core goes where Debian's RetroArch looks for cores (the
  # folder of the machine's architecture); under another prefix, lib/libretro.
  # The prefix is the one installed to, which the package's build may not
  # have been configured with.
  set(LUMAVOX_ARCH_LIBRETRO_DIR lib/libretro)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(LUMAVOX_ARCH_LIBRETRO_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/libretro)
  endif()
  install(CODE "
    set(LUMAVOX_LIBRETRO_INSTALL_DIR lib/libretro)
    if(CMAKE_INSTALL_PREFIX STREQUAL /usr)
      set(LUMAVOX_LIBRETRO_INSTALL_DIR ${LUMAVOX_ARCH_LIBRETRO_DIR})
    endif()
  ")
  install(TARGETS lumavox_libretro LIBRARY DESTINATION \${LUMAVOX_LIBRETRO_INSTALL_DIR})
  install(FILES ${LUMAVOX_LIBRETRO_DIR}/lumavox_libretro.info DESTINATION ${CMAKE_INSTALL_DATADIR}/libretro/info)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
