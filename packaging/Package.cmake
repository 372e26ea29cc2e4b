# The Debian package: `cpack` (or `cmake --build <dir> --target package`) in a build directory
# writes selbrin_<version>_amd64.deb. packaging/build-deb.sh makes one from a clean release build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME selbrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Hastrel)
set(CPACK_PACKAGE_CONTACT "${SELBRIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SELBRIN_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "movie presenter: one movie in a black window over a fixed screen rectangle")
# The first line of the package description is the summary above; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Selbrin presents movies on a television-sized display. It plays one movie
file (AVI, QuickTime MOV or MPEG) at a time in a borderless black window that
covers a fixed rectangle of the screen, scales the picture up by the largest
whole number that fits and centres it, hides the mouse pointer over it, and
can hold a black screen before and after playback until a key or click.
While the movie window is up it can switch the screen to 320x240 or 640x480.
The program's texts are in Japanese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Stripped as Debian's own tools strip: the compiler's .comment and .note sections go too.
configure_file(${CMAKE_CURRENT_LIST_DIR}/strip.sh.in strip.sh @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_STRIP ${CMAKE_BINARY_DIR}/strip.sh)

# selbrin_0.05_amd64.deb: name, version and architecture, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links to, found by dpkg-shlibdeps (dpkg-dev) ...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ... and what it needs at run time without linking to it: Qt's X11 (xcb) window system plugin, and
# the Japanese font the windows' "ＭＳ Ｐゴシック" is mapped to (forms/Fonts.cpp).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic")

# lintian on the package (the package test runs it) reports no error and no warning, and with
# --display-info --pedantic nothing but what packaging/lintian-overrides explains: the help pages
# outside /usr/share/doc, which the program opens at run time. The hardening and .comment notes it
# would add are mended by packaging/build-deb.sh (dpkg-buildflags) and the strip above.
# appstreamcli's one pedantic note, the capitals in the id jp.hastrel.Selbrin, stands: the desktop
# entry, the metainfo and the icons are all named by it.

include(CPack)
