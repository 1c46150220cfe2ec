# The Debian package, made by CPack: `make package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbdex)
set(CPACK_PACKAGE_CONTACT "The Orbdex developers <orbdex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A keyboard-driven card-file database for the terminal")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6, libtinfo6")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
