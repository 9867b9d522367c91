# wrenquill_npm_package(DIR SPEC TARBALL SHA256 FILES...) puts FILES (paths
# inside the package's tarball, such as package/lib.so) under DIR. The tarball
# is fetched with `npm pack SPEC`, checked against the pinned SHA256 and kept
# in ~/.cache/wrenquill so a new build folder needs no network; nothing of it
# is committed.
function(wrenquill_npm_package dir spec tarball_name sha256)
  set(_files ${ARGN})
  set(_all_present TRUE)
  foreach(_file ${_files})
    if(NOT EXISTS ${dir}/${_file})
      set(_all_present FALSE)
    endif()
  endforeach()
  if(_all_present)
    return()
  endif()
  file(MAKE_DIRECTORY ${dir})
  set(_tarball ${dir}/${tarball_name})
  set(_cache $ENV{HOME}/.cache/wrenquill)
  if(EXISTS ${_cache}/${tarball_name})
    file(COPY ${_cache}/${tarball_name} DESTINATION ${dir})
  else()
    execute_process(
      COMMAND npm pack ${spec} --silent
      WORKING_DIRECTORY ${dir}
      RESULT_VARIABLE _pack_result)
    if(NOT _pack_result EQUAL 0)
      message(FATAL_ERROR "npm pack ${spec} failed")
    endif()
  endif()
  file(SHA256 ${_tarball} _digest)
  if(NOT _digest STREQUAL sha256)
    file(REMOVE ${_tarball})
    message(FATAL_ERROR "${spec} has digest ${_digest}, expected ${sha256}")
  endif()
  file(MAKE_DIRECTORY ${_cache})
  file(COPY ${_tarball} DESTINATION ${_cache})
  file(ARCHIVE_EXTRACT INPUT ${_tarball} DESTINATION ${dir} PATTERNS ${_files})
endfunction()
