# Read by CPack before it makes the package: refuse to make one that would be
# wrong rather than merely unfinished.

# Without dpkg-shlibdeps CPack would quietly write a package without its
# library dependencies.
find_program(ORBDEX_SHLIBDEPS dpkg-shlibdeps)
if(NOT ORBDEX_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps computes the package's dependencies; install it with: "
                      "sudo apt-get install -y dpkg-dev")
endif()

if(NOT CPACK_ORBDEX_CHANGELOG_VERSION STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog's latest entry is for version ${CPACK_ORBDEX_CHANGELOG_VERSION}, "
                      "the project is version ${CPACK_PACKAGE_VERSION}: a release needs its changelog entry")
endif()
