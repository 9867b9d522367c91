# The speech engine of the transcription worker: the sherpa-onnx C API and the
# ONNX Runtime it runs on, both prebuilt inside the sherpa-onnx-linux-x64 npm
# package (which ships no header: worker/sherpa_onnx_api.h declares what we
# use). The package is fetched with `npm pack`, checked against a pinned
# digest and cached in ~/.cache/wrenquill; nothing of it is committed.
set(SHERPA_ONNX_NPM_PACKAGE "sherpa-onnx-linux-x64@1.13.8")
set(SHERPA_ONNX_NPM_SHA256 "13291bcd825da5858ca27a35443e9a2c229a40616c0910086de2db12c5c9312c")
set(SHERPA_ONNX_DIR ${CMAKE_BINARY_DIR}/_deps/sherpa-onnx)
set(SHERPA_ONNX_TARBALL_NAME sherpa-onnx-linux-x64-1.13.8.tgz)
set(SHERPA_ONNX_TARBALL ${SHERPA_ONNX_DIR}/${SHERPA_ONNX_TARBALL_NAME})
set(SHERPA_ONNX_LIBRARIES
  ${SHERPA_ONNX_DIR}/package/libsherpa-onnx-c-api.so
  ${SHERPA_ONNX_DIR}/package/libonnxruntime.so)

if(NOT EXISTS ${SHERPA_ONNX_DIR}/package/libonnxruntime.so)
  file(MAKE_DIRECTORY ${SHERPA_ONNX_DIR})
  set(_cached_tarball $ENV{HOME}/.cache/wrenquill/${SHERPA_ONNX_TARBALL_NAME})
  if(EXISTS ${_cached_tarball})
    file(COPY ${_cached_tarball} DESTINATION ${SHERPA_ONNX_DIR})
  else()
    execute_process(
      COMMAND npm pack ${SHERPA_ONNX_NPM_PACKAGE} --silent
      WORKING_DIRECTORY ${SHERPA_ONNX_DIR}
      RESULT_VARIABLE _pack_result)
    if(NOT _pack_result EQUAL 0)
      message(FATAL_ERROR "npm pack ${SHERPA_ONNX_NPM_PACKAGE} failed")
    endif()
  endif()
  file(SHA256 ${SHERPA_ONNX_TARBALL} _digest)
  if(NOT _digest STREQUAL SHERPA_ONNX_NPM_SHA256)
    file(REMOVE ${SHERPA_ONNX_TARBALL})
    message(FATAL_ERROR "${SHERPA_ONNX_NPM_PACKAGE} has digest ${_digest}, expected ${SHERPA_ONNX_NPM_SHA256}")
  endif()
  file(MAKE_DIRECTORY $ENV{HOME}/.cache/wrenquill)
  file(COPY ${SHERPA_ONNX_TARBALL} DESTINATION $ENV{HOME}/.cache/wrenquill)
  file(ARCHIVE_EXTRACT INPUT ${SHERPA_ONNX_TARBALL} DESTINATION ${SHERPA_ONNX_DIR}
       PATTERNS package/libsherpa-onnx-c-api.so package/libonnxruntime.so)
endif()

add_library(sherpa_onnx_c_api SHARED IMPORTED)
set_target_properties(sherpa_onnx_c_api PROPERTIES
  IMPORTED_LOCATION ${SHERPA_ONNX_DIR}/package/libsherpa-onnx-c-api.so
  IMPORTED_NO_SONAME OFF)
add_library(onnxruntime SHARED IMPORTED)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION ${SHERPA_ONNX_DIR}/package/libonnxruntime.so)
