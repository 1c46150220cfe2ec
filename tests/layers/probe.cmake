# Builds each probe target of PROBES ("target|header|fail" or
# "target|header|build", separated by ';') in the build folder BUILD: a
# probe marked fail must fail to compile because its header is not found, one
# marked build must build. Run as `cmake -DBUILD=... -DPROBES=... -P probe.cmake`.
set(faults "")
foreach(probe IN LISTS PROBES)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 target)
  list(GET fields 1 header)
  list(GET fields 2 expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "^[<\"]|[>\"]$" "" name "${header}")
  # GCC's words for a header not found, then Clang's.
  string(FIND "${out}" "${name}: No such file or directory" missing)
  if(missing EQUAL -1)
    string(FIND "${out}" "'${name}' file not found" missing)
  endif()
  if(expect STREQUAL "fail")
    if(result EQUAL 0 OR missing EQUAL -1)
      list(APPEND faults "${target}: #include ${header} was not refused for want of the header:\n${out}")
    endif()
  elseif(NOT result EQUAL 0)
    list(APPEND faults "${target}: #include ${header} did not build:\n${out}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
