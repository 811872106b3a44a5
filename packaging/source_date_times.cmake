# Run by CPack once the package's files are staged, before they are packed:
# each file and directory gets the time SOURCE_DATE_EPOCH names (when it is
# set), whenever the build made or copied it.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  return()
endif()
string(TIMESTAMP stamp "%Y%m%d%H%M.%S" UTC)  # the time SOURCE_DATE_EPOCH names
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
execute_process(COMMAND env TZ=UTC touch -h -t ${stamp} ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${staged}
                RESULT_VARIABLE touched)
if(NOT touched EQUAL 0)
  message(FATAL_ERROR "the staged files could not be given the source's time")
endif()
