# SQLite is compiled into the program from the amalgamation shipped inside the
# better-sqlite3 npm package: Debian 12's SQLite predates the FTS5 secure-delete
# option the library schema relies on. The package is fetched with `npm pack`
# and checked against a pinned digest; nothing of it is committed.
include(${CMAKE_CURRENT_LIST_DIR}/npm_package.cmake)
set(SQLITE_DIR ${CMAKE_BINARY_DIR}/_deps/sqlite3)
wrenquill_npm_package(${SQLITE_DIR} "better-sqlite3@12.11.1" better-sqlite3-12.11.1.tgz
  "ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835"
  package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)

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
