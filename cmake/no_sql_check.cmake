# Fails when a source file of FOLDER (tests and test helpers aside) holds an
# SQL statement: desktop/ writes no SQL, every statement is a core/ function.
#   cmake -DFOLDER=<desktop folder> -P no_sql_check.cmake
file(GLOB_RECURSE _sources ${FOLDER}/*.cpp ${FOLDER}/*.h)
set(_found "")
foreach(_file ${_sources})
  if(_file MATCHES "_test\\.cpp$" OR _file MATCHES "/testing/")
    continue()
  endif()
  file(STRINGS ${_file} _lines REGEX
       "\"(BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|SELECT|INSERT|UPDATE|DELETE|REPLACE|WITH|PRAGMA|CREATE|DROP|ALTER|VACUUM|ANALYZE) ")
  foreach(_line ${_lines})
    file(RELATIVE_PATH _shown ${FOLDER} ${_file})
    string(STRIP "${_line}" _line)
    string(APPEND _found "\n  ${_shown}: ${_line}")
  endforeach()
endforeach()
if(_found)
  message(FATAL_ERROR "SQL outside core/ (move it into a core/ function):${_found}")
endif()
