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
#   app              app, records/store (the one surface of records/) and
#                    of forms/ only forms/run/form_services.h (its door);
#                    only the program's start-up (app/program_start.cpp)
#                    also forms/terminal, to choose the ncursesw terminal
#   app/shared       app/shared, records/store, and of forms/ only the code
#                    page (forms/screen/cp437.h) and the number text
#                    (forms/field/number_value.h): the weights record and
#                    the text rules that racelog and racelog-db share
#   tools/racelog_db tools/racelog_db, app/shared, records/store
#   tools            of records/ only records/store; any other folder
#   tests, bench: anything
# Of records/store, app/ and tools/ include only its doors: the store and
# its recovery (record_store.h, open_or_recover.h), its error codes, the set
# definition, the console, the file env and the checker. The store's own
# two headers are closed: of records/ they include only those doors, so the
# layer's state and the levels under it stay out of reach (tests reach the
# state through records/store/testing/, which no door leads to).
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
# Folders a group may include, and single files beyond them.
set(allowed_app "app;records/store")
set(allowed_files_app "forms/run/form_services.h")
set(allowed_start_up "app;records/store;forms/terminal")
set(allowed_files_start_up "forms/run/form_services.h")
set(allowed_app_shared "app/shared;records/store")
set(allowed_files_app_shared "forms/screen/cp437.h;forms/field/number_value.h")
set(allowed_tools_racelog_db "tools/racelog_db;app/shared;records/store")
set(allowed_tools "tools;app;records/store;forms/screen;forms/field;forms/run;forms/terminal")
set(start_up_files "app/program_start.cpp")
set(store_doors
  "records/store/record_store.h;records/store/open_or_recover.h;records/store/error_codes.h"
  "records/store/file_set.h;records/store/console.h;records/store/file_env.h;records/store/file_set_check.h")
set(closed_doors "records/store/record_store.h;records/store/open_or_recover.h")
set(door_groups "app;start_up;app_shared;tools_racelog_db;tools")
set(levels "records/base;records/file;records/index;records/record;records/rebuild;records/check;records/store")
set(forms_levels "forms/screen;forms/field;forms/terminal;forms/run")

# The folder a path (of a file under ROOT, or named by an include) lies in,
# as the rules know it: records/<folder> or forms/<folder>, "records/" or
# "forms/" for a file directly in records/ or forms/, app/shared, app,
# tools/racelog_db, tools; "" for any other folder.
function(folder_of path out)
  if(path MATCHES "^(records|forms)/([a-z_]+)/")
    set(${out} "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
  elseif(path MATCHES "^(records|forms)/")
    set(${out} "${CMAKE_MATCH_1}/" PARENT_SCOPE)
  elseif(path MATCHES "^(app/shared|tools/racelog_db)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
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
  # start_up, app_shared, tools_racelog_db or tools.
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
    if(include IN_LIST allowed_files_${group})
      set(ok TRUE)
    endif()
    foreach(prefix IN LISTS allowed)
      if(target STREQUAL prefix OR target MATCHES "^${prefix}/")
        set(ok TRUE)
      elseif(prefix STREQUAL "records" AND target MATCHES "^records/")
        set(ok TRUE)
      endif()
    endforeach()
    if(NOT ok)
      string(REPLACE ";" ", " allowed_text "${allowed};${allowed_files_${group}}")
      string(REGEX REPLACE ", $" "" allowed_text "${allowed_text}")
      list(APPEND faults "${relative} includes \"${include}\": it may include only ${allowed_text}")
    elseif(group IN_LIST door_groups AND target MATCHES "^records/" AND NOT include IN_LIST store_doors)
      string(REPLACE ";" ", " doors_text "${store_doors}")
      list(APPEND faults "${relative} includes \"${include}\": of records/ it may include only ${doors_text}")
    endif()
    if(relative IN_LIST closed_doors AND target MATCHES "^records/" AND NOT include IN_LIST store_doors)
      list(APPEND faults "${relative} includes \"${include}\": the store's header includes nothing below its doors")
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
