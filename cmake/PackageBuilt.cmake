# Run by CPack after it made the package: the package's file name, as CPack
# named it, goes into the build folder (package.txt), so that `make package`
# and the package check name the file that was made, never a copy of how
# CPack names it.
list(LENGTH CPACK_PACKAGE_FILES count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "CPack made ${count} package files, not one: ${CPACK_PACKAGE_FILES}")
endif()
get_filename_component(name "${CPACK_PACKAGE_FILES}" NAME)
file(WRITE "${CPACK_ORBDEX_BUILD_DIR}/package.txt" "${name}\n")
