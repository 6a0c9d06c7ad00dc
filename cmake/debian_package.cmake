# `cpack -G DEB` in a build tree makes orvane_VERSION_ARCH.deb from exactly what `cmake --install`
# installs, under /usr, with the shared-library dependencies worked out by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "preview Japanese electronic official documents (XML with XSL) in the browser")
set(CPACK_PACKAGE_DESCRIPTION
  "Orvane lists the XML files of a folder or ZIP archive and shows each one in the default web\n\
browser, transformed by the XSL stylesheet it names or as an indented text tree, with a\n\
button that prints the page. orvane-cli offers the same without the window.")
set(CPACK_PACKAGE_CONTACT "Orvane developers <orvane@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The previews open in the desktop's browser; the window's Japanese texts need a Japanese font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-ipafont-gothic | fonts-noto-cjk")
include(CPack)
