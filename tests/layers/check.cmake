# The layer check on a copy of src/ (WORK) with one fault planted at a time:
# each must fail the check with its message; the copy as it is must pass.
# Run as `cmake -DSRC=... -DWORK=... -DCHECK=<CheckLayers.cmake> -DMODES=... -P check.cmake`.
set(faults "")
function(run_check result_var output_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${WORK} -DSTAMP=${WORK}.stamp -DMODES=${MODES} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(COPY ${SRC}/ DESTINATION ${WORK})
run_check(result out)
if(NOT result EQUAL 0)
  list(APPEND faults "src/ as it is fails the check:\n${out}")
endif()

foreach(plant
    "store/lock.cpp|#include <screen/app.h>|store/lock.cpp: includes screen/, a layer it may not use"
    "store/lock.cpp|#include \"screen/app.h\"|store/lock.cpp: includes screen/, a layer it may not use"
    "store/lock.cpp|  #  include \"shell/shell.h\"|store/lock.cpp: includes shell/, a layer it may not use"
    "store/lock.cpp|#include \"../screen/app.h\"|store/lock.cpp: includes ../screen/app.h: a header is named from src/"
    "layout/layout.cpp|#include <browse/browse.h>|layout/layout.cpp: includes browse/, a layer it may not use"
    "services/records.cpp|#include \"help/help.h\"|services/records.cpp: includes help/, a layer it may not use")
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 message)
  file(READ ${SRC}/${file} original)
  file(WRITE ${WORK}/${file} "${line}\n${original}")
  run_check(result out)
  string(FIND "${out}" "${message}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    list(APPEND faults "'${line}' in ${file}: not refused as '${message}':\n${out}")
  endif()
  file(WRITE ${WORK}/${file} "${original}")
endforeach()
file(REMOVE_RECURSE ${WORK})
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
