# The programs and libraries name their sources one by one. So that a file
# left out of every list is not silently never built, the configure step
# fails naming each .cpp under the given folders that no target of the
# build holds. The folders are globbed with CONFIGURE_DEPENDS, so a new file
# runs the check again at the next build.
#
#   racelog_check_source_lists(<folder>...)   folders relative to the source
#                                             root; call after every
#                                             add_subdirectory that defines
#                                             their targets

# The sources (absolute paths) of every target defined in dir and its
# subdirectories, appended to the variable named by out.
function(racelog_listed_sources dir out)
  set(listed ${${out}})
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    get_target_property(base ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${base})
      list(APPEND listed ${path})
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    racelog_listed_sources(${subdir} listed)
  endforeach()
  set(${out} ${listed} PARENT_SCOPE)
endfunction()

function(racelog_check_source_lists)
  set(listed "")
  racelog_listed_sources(${CMAKE_SOURCE_DIR} listed)
  set(patterns "")
  foreach(folder IN LISTS ARGN)
    list(APPEND patterns ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB_RECURSE present CONFIGURE_DEPENDS ${patterns})
  set(missing "")
  foreach(path IN LISTS present)
    if(NOT path IN_LIST listed)
      file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
      list(APPEND missing ${relative})
    endif()
  endforeach()
  if(missing)
    list(SORT missing)
    string(REPLACE ";" "\n  " text "${missing}")
    message(FATAL_ERROR "source lists: these files are in no target's list of sources; "
                        "add each to the list in its folder's CMakeLists.txt (or remove it):\n  ${text}")
  endif()
endfunction()
