# Refuses an include that runs against the layering:
#   records/file     may include records/file
#   records/index    records/file, records/index
#   records/record   records/file, records/index, records/record
#   records/rebuild  the record level and below, and records/rebuild
#   records/check    the record level and below, and records/check
#   records/store    the record level and below, records/rebuild and
#                    records/store: the facade the program uses
#   forms            forms only
#   app              app, forms and records
#   tools, tests, bench: anything
# Every records/ header lives in one of the level folders.
#
# Run as: cmake -DROOT=<tree> [-DSTAMP=<file>] -P check_includes.cmake
# Fails naming each file and include that breaks a rule; writes STAMP when
# the tree passes.

cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "include check: ROOT is not set")
endif()

set(allowed_records_file "records/file")
set(allowed_records_index "records/file;records/index")
set(allowed_records_record "records/file;records/index;records/record")
set(allowed_records_rebuild "records/file;records/index;records/record;records/rebuild")
set(allowed_records_check "records/file;records/index;records/record;records/check")
set(allowed_records_store "records/file;records/index;records/record;records/rebuild;records/store")
set(allowed_forms "forms")
set(allowed_app "app;forms;records")
set(levels "records/file;records/index;records/record;records/rebuild;records/check;records/store")

# The folder a path (of a file under ROOT, or named by an include) lies in,
# as the rules know it: records/<folder>, "records/" for a file directly in
# records/, forms or app; "" for any other folder.
function(folder_of path out)
  if(path MATCHES "^records/([a-z_]+)/")
    set(${out} "records/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^records/")
    set(${out} "records/" PARENT_SCOPE)
  elseif(path MATCHES "^(forms|app)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${ROOT}"
  "${ROOT}/records/*.h" "${ROOT}/records/*.cpp"
  "${ROOT}/forms/*.h" "${ROOT}/forms/*.cpp"
  "${ROOT}/app/*.h" "${ROOT}/app/*.cpp")

set(faults "")
foreach(relative IN LISTS sources)
  # The rule group of the file: records_<level>, forms or app.
  folder_of("${relative}" folder)
  string(REPLACE "/" "_" group "${folder}")
  if(folder MATCHES "^records/" AND NOT folder IN_LIST levels)
    list(APPEND faults "${relative}: records/ files belong in a level folder (${levels})")
    continue()
  endif()
  file(STRINGS "${ROOT}/${relative}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(include "${CMAKE_MATCH_1}")
    folder_of("${include}" target)
    if(target STREQUAL "")
      continue()
    endif()
    if(target STREQUAL "records/" OR (target MATCHES "^records/" AND NOT target IN_LIST levels))
      list(APPEND faults "${relative} includes \"${include}\": not in a level folder of records/")
      continue()
    endif()
    set(allowed ${allowed_${group}})
    set(ok FALSE)
    foreach(prefix IN LISTS allowed)
      if(target STREQUAL prefix OR target MATCHES "^${prefix}/")
        set(ok TRUE)
      elseif(prefix STREQUAL "records" AND target MATCHES "^records/")
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      string(REPLACE ";" ", " allowed_text "${allowed}")
      list(APPEND faults "${relative} includes \"${include}\": it may include only ${allowed_text}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "include check: ${count} include(s) run against the layering:\n  ${text}")
endif()
if(DEFINED STAMP)
  file(WRITE "${STAMP}" "")
endif()
