# The Debian package, lumavox_VERSION_ARCH.deb, made by `cpack -G DEB` in
# any build; the package installs under /usr (./run.sh --package makes it in
# a Release build configured for that prefix).
# It holds what `cmake --install` installs; its Depends are computed by
# dpkg-shlibdeps from the libraries the programs and the core link.
set(CPACK_PACKAGE_NAME lumavox)
set(CPACK_PACKAGE_VENDOR "The lumavox developers")
set(CPACK_PACKAGE_CONTACT "The lumavox developers <lumavox@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "emulator of the NES home video game console")
set(CPACK_PACKAGE_DESCRIPTION
  "lumavox runs NES games on the NROM board (mapper 0) in a window, with the\n\
sound, saved states, rewind, run-ahead, movies, cheats, a command console and\n\
a debugger that reads ld65's labels. It comes with a headless runner for\n\
scripts and continuous integration, and with a libretro core for RetroArch.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's section for emulators (its "games" is for games in /usr/games).
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMAVOX_HOME_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libretro core is a module that RetroArch opens by its path, no library
# the dynamic linker looks up: no ldconfig after installing.
set(CPACK_ADD_LDCONFIG_CALL OFF)
# The libretro core is played by RetroArch, when it is there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS retroarch)
include(CPack)
