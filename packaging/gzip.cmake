# Run at install time (see orbdex_install_gzipped in cmake/Packaging.cmake):
# ORBDEX_GZ_SOURCE, its paths under /usr made to fit CMAKE_INSTALL_PREFIX,
# compressed into ORBDEX_GZ_OUTPUT.
foreach(dir DATADIR DOCDIR)
  if(IS_ABSOLUTE "${ORBDEX_GZ_${dir}}")
    set(${dir} "${ORBDEX_GZ_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${ORBDEX_GZ_${dir}}")
  endif()
endforeach()

file(READ "${ORBDEX_GZ_SOURCE}" text)
string(REPLACE "/usr/share/doc/orbdex" "${DOCDIR}" text "${text}")
string(REPLACE "/usr/share/orbdex" "${DATADIR}/orbdex" text "${text}")
string(REPLACE "/usr/share/bash\\-completion" "${DATADIR}/bash\\-completion" text "${text}")
string(REGEX REPLACE "\\.gz$" "" plain "${ORBDEX_GZ_OUTPUT}")
file(WRITE "${plain}" "${text}")
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip ${plain} failed: ${result}")
endif()
