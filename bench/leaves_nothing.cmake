# Runs a benchmark at a small size with TMPDIR set to a fresh, empty folder
# and fails unless the run succeeds and the folder is empty again:
#   cmake -DBENCH=program -DARGS="a;b" -DDIR=folder -P leaves_nothing.cmake
# A folder of its own for each run, with a short name: a set's file names
# hold at most 63 characters.
string(RANDOM LENGTH 6 tag)
set(DIR ${DIR}-${tag})
file(MAKE_DIRECTORY ${DIR})
set(ENV{TMPDIR} ${DIR})
execute_process(COMMAND ${BENCH} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${DIR})
  message(FATAL_ERROR "${BENCH} failed (${rc}):\n${out}\n${err}")
endif()
file(GLOB left ${DIR}/*)
file(REMOVE_RECURSE ${DIR})
if(left)
  message(FATAL_ERROR "${BENCH} left behind: ${left}")
endif()
