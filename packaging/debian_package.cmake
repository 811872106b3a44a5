# The Debian package, made by CPack from the install rules of the build:
#   cmake --build build --target racelog-shared racelog-db compressed_docs
#   cd build && cpack -G DEB
# gives build/racelog_2.0-1_<arch>.deb (tools/package does both).
#
# What Debian expects of a binary package and the install rules do not give
# by themselves is here: the manual pages compressed with gzip -9n, the
# copyright file and the Debian changelog (compressed) under
# /usr/share/doc/racelog, stripped programs, and dependencies computed by
# dpkg-shlibdeps from the programs as linked. The package carries the
# worksheet linked with the shared libraries (racelog-shared in
# app/CMakeLists.txt): a static program would have no dependencies for
# dpkg-shlibdeps to find, and would keep its own copies of the C library
# and ncurses, out of reach of their security updates.

set(RACELOG_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/racelog)
set(RACELOG_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# The date of the source: SOURCE_DATE_EPOCH when it is set (tools/package
# sets it to the time of the last commit), else the last commit's time, else
# none. The manual pages carry it in their .TH line.
set(RACELOG_SOURCE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(RACELOG_SOURCE_EPOCH STREQUAL "")
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE RACELOG_SOURCE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(RACELOG_SOURCE_DATE "")
if(RACELOG_SOURCE_EPOCH MATCHES "^[0-9]+$")
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${RACELOG_SOURCE_EPOCH})
  string(TIMESTAMP RACELOG_SOURCE_DATE "%Y-%m-%d" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
endif()

# Compressed as Debian compresses documentation: -9, and no name or time
# stamp in the header, so that the same source gives the same bytes. The
# manual pages get the source's date first.
set(RACELOG_COMPRESSED_DOCS "")
foreach(doc man/racelog.1 man/racelog-db.1 packaging/changelog README.md)
  get_filename_component(name ${doc} NAME)
  if(name STREQUAL "changelog")
    set(name changelog.Debian)
  endif()
  set(out ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  if(doc MATCHES "^man/")
    set(dated ${CMAKE_BINARY_DIR}/man/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_SOURCE_DIR}/${doc} -DOUT=${dated} -DDATE=${RACELOG_SOURCE_DATE}
              -P ${RACELOG_PACKAGING_DIR}/dated_page.cmake
      COMMAND gzip -9n -c ${dated} > ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/${doc} ${RACELOG_PACKAGING_DIR}/dated_page.cmake
              ${CMAKE_BINARY_DIR}/man/source_date.txt
      COMMENT "Dating and compressing ${doc}")
  else()
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
      COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/${doc} > ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/${doc}
      COMMENT "Compressing ${doc}")
  endif()
  list(APPEND RACELOG_COMPRESSED_DOCS ${out})
endforeach()
# The date is part of the pages: a new one (found when the build is
# configured, as tools/package does each time) makes them again.
file(WRITE ${CMAKE_BINARY_DIR}/man/source_date.txt.new "${RACELOG_SOURCE_DATE}\n")
file(COPY_FILE ${CMAKE_BINARY_DIR}/man/source_date.txt.new ${CMAKE_BINARY_DIR}/man/source_date.txt ONLY_IF_DIFFERENT)
add_custom_target(compressed_docs ALL DEPENDS ${RACELOG_COMPRESSED_DOCS})

install(FILES ${CMAKE_BINARY_DIR}/compressed/racelog.1.gz ${CMAKE_BINARY_DIR}/compressed/racelog-db.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# README.md goes in as Debian names such a file (README.md.gz); the example
# is small, and stays plain so that it can be imported as it is.
install(FILES ${RACELOG_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/compressed/changelog.Debian.gz
              ${CMAKE_BINARY_DIR}/compressed/README.md.gz
        DESTINATION ${RACELOG_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/weights.csv DESTINATION ${RACELOG_DOC_DIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME racelog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "RACELOG maintainers <maintainers@users.noreply.c-seed-b03dc8a7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen handicapping worksheet for the terminal")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"RACELOG rates up to nine runners of a race on thirteen weighted factors and
shows each runner's weighted total as soon as a cell is left. The weights
and factor names are kept from one run to the next in a keyed record file
pair in the current directory, which is created when it is missing and
rebuilt when it is damaged.
.
racelog-db checks, shows and repairs that file pair, and exports and imports
the weights and factor names as CSV.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Directories as Debian has them (0755), whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Packaging installs what is built and builds nothing itself (tools/package
# builds first), so that making the package from a finished build, as the
# package test does, never starts a second build in the same tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Every file and directory staged for the package gets the time
# SOURCE_DATE_EPOCH names, so that two runs give the same bytes.
set(CPACK_PRE_BUILD_SCRIPTS ${RACELOG_PACKAGING_DIR}/source_date_times.cmake)
include(CPack)
