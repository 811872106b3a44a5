# Runs the include check over one crafted tree and compares the outcome with
# what the case expects: EXPECT "pass", or "fail" with MESSAGE, a regular
# expression that the check's report must match (the file and the include).
cmake_minimum_required(VERSION 3.20)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOT=${CASE_DIR} -P ${CHECK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT STREQUAL "pass")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the check refused a tree that keeps the layering:\n${err}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "the check passed a tree that breaks the layering")
  endif()
  if(NOT err MATCHES "${MESSAGE}")
    message(FATAL_ERROR "the check's report does not name the fault (${MESSAGE}):\n${err}")
  endif()
endif()
