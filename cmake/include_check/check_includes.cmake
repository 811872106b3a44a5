# Refuses an include that runs against the layering:
#   records/base     may include records/base: the console seam, the
#                    fatal stop's helpers, results, byte order, memory
#                    taken from the system
#   records/file     records/base, records/file
#   records/index    records/base, records/file, records/index
#   records/record   records/base, records/file, records/index,
#                    records/record
#   records/rebuild  the record level and below, and records/rebuild
#   records/check    the record level and below, and records/check
#   records/store    the record level and below, records/rebuild,
#                    records/check and records/store: the facade the
#                    program uses
#   forms/screen     forms/screen: cells, windows, key codes, the terminal
#                    edge and the display
#   forms/field      forms/field: pictures, field types, values and checks
#   forms/terminal   forms/screen, forms/terminal: the terminals behind the edge
#   forms/run        forms/screen, forms/field, forms/run: forms and their run
#   app              app, records/store (the one surface of records/),
#                    forms/screen, forms/field, forms/run; only the
#                    program's start-up (app/main.cpp) also forms/terminal,
#                    to choose the ncursesw terminal
#   tools            of records/ only records/store; any other folder
#   tests, bench: anything
# Every records/ and forms/ file lives in one of their level folders.
#
# Run as: cmake -DROOT=<tree> [-DSTAMP=<file>] -P check_includes.cmake
# Fails naming each file and include that breaks a rule; writes STAMP when
# the tree passes.

cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "include check: ROOT is not set")
endif()

set(allowed_records_base "records/base")
set(allowed_records_file "records/base;records/file")
set(allowed_records_index "records/base;records/file;records/index")
set(allowed_records_record "records/base;records/file;records/index;records/record")
set(allowed_records_rebuild "records/base;records/file;records/index;records/record;records/rebuild")
set(allowed_records_check "records/base;records/file;records/index;records/record;records/check")
set(allowed_records_store "records/base;records/file;records/index;records/record;records/rebuild;records/check;records/store")
set(allowed_forms_screen "forms/screen")
set(allowed_forms_field "forms/field")
set(allowed_forms_terminal "forms/screen;forms/terminal")
set(allowed_forms_run "forms/screen;forms/field;forms/run")
# A file directly in forms/ is refused as such; its includes are held to
# forms/ as a whole.
set(allowed_forms_ "forms/screen;forms/field;forms/terminal;forms/run")
set(allowed_app "app;records/store;forms/screen;forms/field;forms/run")
set(allowed_start_up "app;records/store;forms/screen;forms/field;forms/run;forms/terminal")
set(allowed_tools "tools;app;records/store;forms/screen;forms/field;forms/run;forms/terminal")
set(start_up_files "app/main.cpp")
set(levels "records/base;records/file;records/index;records/record;records/rebuild;records/check;records/store")
set(forms_levels "forms/screen;forms/field;forms/terminal;forms/run")

# The folder a path (of a file under ROOT, or named by an include) lies in,
# as the rules know it: records/<folder> or forms/<folder>, "records/" or
# "forms/" for a file directly in records/ or forms/, app, tools; "" for
# any other folder.
function(folder_of path out)
  if(path MATCHES "^(records|forms)/([a-z_]+)/")
    set(${out} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
  elseif(path MATCHES "^(records|forms)/")
    set(${out} "${CMAKE_MATCH_1}/" PARENT_SCOPE)
  elseif(path MATCHES "^app/")
    set(${out} "app" PARENT_SCOPE)
  elseif(path MATCHES "^tools/")
    set(${out} "tools" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${ROOT}"
  "${ROOT}/records/*.h" "${ROOT}/records/*.cpp"
  "${ROOT}/forms/*.h" "${ROOT}/forms/*.cpp"
  "${ROOT}/app/*.h" "${ROOT}/app/*.cpp"
  "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp")

set(faults "")
foreach(relative IN LISTS sources)
  # The rule group of the file: records_<level>, forms_<level>, app,
  # start_up or tools.
  folder_of("${relative}" folder)
  string(REPLACE "/" "_" group "${folder}")
  if(relative IN_LIST start_up_files)
    set(group "start_up")
  endif()
  if(folder MATCHES "^records/" AND NOT folder IN_LIST levels)
    list(APPEND faults "${relative}: records/ files belong in a level folder (${levels})")
    continue()
  endif()
  if(folder MATCHES "^forms/" AND NOT folder IN_LIST forms_levels)
    list(APPEND faults "${relative}: forms/ files belong in a level folder (${forms_levels})")
    if(NOT folder STREQUAL "forms/")
      continue()
    endif()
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
    if(target STREQUAL "forms/" OR (target MATCHES "^forms/" AND NOT target IN_LIST forms_levels))
      list(APPEND faults "${relative} includes \"${include}\": not in a level folder of forms/")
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
