# What `make install` puts where, and the Debian package CPack makes of the
# same tree (`make package`).

# The programs. Each has its man page in docs/<program>.1, so a new program
# is one more name here.
set(ORBDEX_PROGRAMS orbdex orbdex-export orbdex-check orbdex-import)
# The same list for scripts/check-package.sh, which checks the package holds
# each program and its man page.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/programs.txt CONTENT "$<JOIN:${ORBDEX_PROGRAMS},\n>\n")
# All of them in one build step (`make`).
add_custom_target(orbdex_programs DEPENDS ${ORBDEX_PROGRAMS})

# Folders 0755 (as far as the umask of whoever installs lets them); files get
# their modes from install(): 0755 programs, 0644 the rest.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Installs source as destination/name.gz, compressed at install time with the
# paths it names made to fit the prefix installed to (a package installs to
# /usr, `make install` to wherever --prefix says). gzip -9n stores no name and
# no time, so the same text always gives the same bytes.
function(orbdex_install_gzipped source destination name)
  cmake_parse_arguments(arg "EXCLUDE_FROM_ALL" "COMPONENT" "" ${ARGN})
  set(where)
  if(arg_COMPONENT)
    list(APPEND where COMPONENT ${arg_COMPONENT})
  endif()
  if(arg_EXCLUDE_FROM_ALL)
    list(APPEND where EXCLUDE_FROM_ALL)
  endif()
  set(output ${CMAKE_BINARY_DIR}/gzipped/${name}.gz)
  install(CODE "
    set(ORBDEX_GZ_SOURCE [[${CMAKE_SOURCE_DIR}/${source}]])
    set(ORBDEX_GZ_OUTPUT [[${output}]])
    set(ORBDEX_GZ_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
    set(ORBDEX_GZ_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])
    include([[${CMAKE_SOURCE_DIR}/packaging/gzip.cmake]])" ${where})
  install(FILES ${output} DESTINATION ${destination} ${where})
endfunction()

install(TARGETS ${ORBDEX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES orbdex.hlp DESTINATION ${CMAKE_INSTALL_DATADIR}/orbdex)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(program IN LISTS ORBDEX_PROGRAMS)
  orbdex_install_gzipped(docs/${program}.1 ${CMAKE_INSTALL_MANDIR}/man1 ${program}.1)
  # One bash completion script for all of them, under each name, as
  # bash-completion loads a command's completion by the command's name.
  install(FILES packaging/orbdex.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${program})
endforeach()

# The licence: as LICENSE in a plain install; the package carries it as its
# copyright file instead, with its changelog, both of which only a package has.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
orbdex_install_gzipped(packaging/changelog ${CMAKE_INSTALL_DOCDIR} changelog.Debian COMPONENT debian
                       EXCLUDE_FROM_ALL)
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME orbdex
        COMPONENT debian EXCLUDE_FROM_ALL)
# Last, as CPack installs this component after the rest: the package's
# folders 0755 even when the umask of whoever makes it took bits from those
# install() made. Only a staged tree (DESTDIR) is touched.
install(CODE [[
  if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
    execute_process(COMMAND find "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" -type d -exec chmod 0755 {} +
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "chmod of the package's folders failed")
    endif()
  endif()]] COMPONENT debian EXCLUDE_FROM_ALL)

# The Debian package, made by CPack: everything but the plain install's
# licence, plus the Debian files.
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};orbdex;Unspecified;/" "${CMAKE_BINARY_DIR};orbdex;debian;/")
set(CPACK_PACKAGE_NAME orbdex)
set(CPACK_PACKAGE_VENDOR "The Orbdex developers")
set(CPACK_PACKAGE_CONTACT "The Orbdex developers <maintainers@orbdex.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keyboard-driven card-file database for the terminal")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_SOURCE_DIR}/packaging/description)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends as dpkg-shlibdeps computes it from the programs' libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The packaged programs are stripped and their debug symbols dropped. (CPack's
# orbdex-dbgsym package is no help: its md5sums name the files by their paths
# in the build folder.)
set(CPACK_STRIP_FILES ON)

# The Debian revision is the one of the changelog's latest entry, whose
# upstream part must be the project's version (checked when packaging).
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^orbdex \\(([^)]+)-([^)-]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: the first line is no 'orbdex (VERSION-REVISION) ...' entry")
endif()
set(CPACK_ORBDEX_CHANGELOG_VERSION ${CMAKE_MATCH_1})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack-checks.cmake)
# The name of the file made, in build/package.txt (cmake/PackageBuilt.cmake).
set(CPACK_ORBDEX_BUILD_DIR ${CMAKE_BINARY_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageBuilt.cmake)

include(CPack)
