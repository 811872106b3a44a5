# Runs a benchmark with TMPDIR set to a fresh, empty folder and fails unless
# the folder is empty again afterwards:
#   cmake -DBENCH=program -DARGS="a;b" -DDIR=folder [-DEXPECT=regex]
#         [-DINTERRUPT=ON] -P leaves_nothing.cmake
# Without INTERRUPT the run must succeed, and its output match EXPECT when
# given (a run that takes a failure path says so). With INTERRUPT, Ctrl-C's
# signal (SIGINT) is sent once the benchmark has made something in the
# folder, and the benchmark must end of that signal.
# A folder of its own for each run, with a short name: a set's file names
# hold at most 63 characters.
cmake_minimum_required(VERSION 3.20)
string(RANDOM LENGTH 6 tag)
set(DIR ${DIR}-${tag})
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(ENV{TMPDIR} ${DIR})
if(INTERRUPT)
  # Job control on (set -m): the benchmark starts with SIGINT as a terminal
  # gives it, not ignored as for a background job of a script. A bounded
  # wait for its first file (at most a minute), then the signal.
  string(REPLACE ";" " " args "${ARGS}")
  set(script [=[
set -m
"$0" "$@" >/dev/null 2>&1 &
pid=$!
tries=0
while [ -z "$(ls -A "$TMPDIR")" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then echo "ended before making anything in the folder"; exit 3; fi
  tries=$((tries + 1))
  if [ "$tries" -gt 6000 ]; then kill -KILL "$pid"; echo "made nothing in the folder"; exit 4; fi
  sleep 0.01
done
kill -INT "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 130 ] || { echo "ended with status $rc, not of the signal"; exit 5; }
]=])
  execute_process(COMMAND sh -c "${script}" ${BENCH} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
else()
  execute_process(COMMAND ${BENCH} ${ARGS} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE ${DIR})
  message(FATAL_ERROR "${BENCH} failed (${rc}):\n${out}\n${err}")
endif()
if(DEFINED EXPECT AND NOT "${out}${err}" MATCHES "${EXPECT}")
  file(REMOVE_RECURSE ${DIR})
  message(FATAL_ERROR "${BENCH} did not say \"${EXPECT}\":\n${out}\n${err}")
endif()
file(GLOB left ${DIR}/*)
file(REMOVE_RECURSE ${DIR})
if(left)
  message(FATAL_ERROR "${BENCH} left behind: ${left}")
endif()
