# The Debian package: `cpack -G DEB` in the build folder writes
# taverix_<version>_<arch>.deb holding what `cmake --install` installs, under
# /usr, with the binary stripped and the dependencies found by
# dpkg-shlibdeps (packages dpkg-dev and file). The version and the homepage
# come from project(). tests/package/ checks the package.

# A developer build (TAVERIX_DEVELOPER) has the web inspector on: it is never
# packaged.
if(TAVERIX_DEVELOPER)
  message(STATUS "Developer build: no package target")
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME taverix)
set(CPACK_PACKAGE_VENDOR Taverix)
set(CPACK_PACKAGE_CONTACT "Taverix <desktop@taverix.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop window for the Taverix web service")
# The long description, as lines of the control file (each under 80 columns).
set(CPACK_PACKAGE_DESCRIPTION
  "Taverix desktop opens the dashboard of the Taverix web service in a window
of its own. Notifications of the dashboard appear as desktop notifications,
a click on one brings the window back, and sign-ins are kept between runs.")

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries: a spelling dictionary for the text fields' checker
# (any hunspell one; US English where none is chosen); debconf, which asks
# whether to add the Taverix repository, and ucf, which keeps the admin's
# changes to its source file.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "hunspell-en-us | hunspell-dictionary, debconf (>= 0.5) | debconf-2.0, ucf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The maintainer scripts (data/debian/): the debconf question (config,
# templates) and the Taverix repository's source file put into
# /etc/apt/sources.list.d or left out as it answers; the AppArmor profile
# put into /etc/apparmor.d (and loaded) where the system's parser reads it;
# and both taken out again.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/data/debian/config;${PROJECT_BINARY_DIR}/data/debian/templates"
  "${PROJECT_SOURCE_DIR}/data/debian/postinst;${PROJECT_SOURCE_DIR}/data/debian/postrm")

include(CPack)
