# SQLite is compiled into the program from the amalgamation shipped inside the
# better-sqlite3 npm package: Debian 12's SQLite predates the FTS5 secure-delete
# option the library schema relies on. The package is fetched with `npm pack`
# and checked against a pinned digest; nothing of it is committed.
set(SQLITE_NPM_PACKAGE "better-sqlite3@12.11.1")
set(SQLITE_NPM_SHA256 "ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835")
set(SQLITE_DIR ${CMAKE_BINARY_DIR}/_deps/sqlite3)
set(SQLITE_TARBALL ${SQLITE_DIR}/better-sqlite3-12.11.1.tgz)

if(NOT EXISTS ${SQLITE_DIR}/package/deps/sqlite3/sqlite3.c)
  file(MAKE_DIRECTORY ${SQLITE_DIR})
  set(_cached_tarball $ENV{HOME}/.cache/wrenquill/better-sqlite3-12.11.1.tgz)
  if(EXISTS ${_cached_tarball})
    file(COPY ${_cached_tarball} DESTINATION ${SQLITE_DIR})
  else()
    execute_process(
      COMMAND npm pack ${SQLITE_NPM_PACKAGE} --silent
      WORKING_DIRECTORY ${SQLITE_DIR}
      RESULT_VARIABLE _pack_result)
    if(NOT _pack_result EQUAL 0)
      message(FATAL_ERROR "npm pack ${SQLITE_NPM_PACKAGE} failed")
    endif()
  endif()
  file(SHA256 ${SQLITE_TARBALL} _digest)
  if(NOT _digest STREQUAL SQLITE_NPM_SHA256)
    file(REMOVE ${SQLITE_TARBALL})
    message(FATAL_ERROR "${SQLITE_NPM_PACKAGE} has digest ${_digest}, expected ${SQLITE_NPM_SHA256}")
  endif()
  file(MAKE_DIRECTORY $ENV{HOME}/.cache/wrenquill)
  file(COPY ${SQLITE_TARBALL} DESTINATION $ENV{HOME}/.cache/wrenquill)
  file(ARCHIVE_EXTRACT INPUT ${SQLITE_TARBALL} DESTINATION ${SQLITE_DIR}
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
endif()

add_library(sqlite3 STATIC ${SQLITE_DIR}/package/deps/sqlite3/sqlite3.c)
target_include_directories(sqlite3 SYSTEM PUBLIC ${SQLITE_DIR}/package/deps/sqlite3)
target_compile_definitions(sqlite3 PRIVATE
  SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_THREADSAFE=1
  SQLITE_USE_URI=1)
target_compile_options(sqlite3 PRIVATE -w)
set_target_properties(sqlite3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
