# What `cmake --install` puts under the prefix, and the Debian package made from it
# (`make package`). Both programs share lib/zenquil/, where the app finds the bridge beside
# itself; bin/zenquil is a relative link to the app, which resolves /proc/self/exe.
set(ZENQUIL_APP_ID com.talmoro.zenquil)
set(desktop ${CMAKE_SOURCE_DIR}/Zenquil/Resources/desktop)

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install-links)
file(CREATE_LINK ../lib/zenquil/zenquil ${CMAKE_BINARY_DIR}/install-links/zenquil SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install-links/zenquil DESTINATION bin)
# The entry's StartupWMClass is the X11 class, the application name main.cpp sets; on Wayland
# the app id is the entry's name (QGuiApplication::setDesktopFileName).
install(FILES ${desktop}/${ZENQUIL_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${desktop}/${ZENQUIL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/Zenquil/Resources/zenquil.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${ZENQUIL_APP_ID}.svg)
install(FILES ${desktop}/${ZENQUIL_APP_ID}-symbolic.svg DESTINATION share/icons/hicolor/symbolic/apps)
# The interface icons are in the program's resources; their licence travels with the package.
install(FILES ${CMAKE_SOURCE_DIR}/Zenquil/Resources/icons/LICENSE-bootstrap-icons.txt DESTINATION share/doc/zenquil)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zenquil)
set(CPACK_PACKAGE_VENDOR Talmoro)
set(ZENQUIL_PACKAGE_MAINTAINER "Zenquil developers" CACHE STRING "The package's Maintainer field: name <address>")
set(CPACK_PACKAGE_CONTACT "${ZENQUIL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Runs and supervises AI coding agents in terminals bound to project folders")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries the programs link, found by dpkg-shlibdeps (dpkg-dev), and what they start or
# load at run time: native Wayland (without qt6-wayland Qt falls back to XWayland, blurry when
# scaled), the opener Qt uses outside GNOME and KDE, git, the panes' shell, the hook scripts'
# Python.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, xdg-utils, git, zsh, python3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gh")
include(CPack)
