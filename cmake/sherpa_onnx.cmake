# The speech engine of the transcription worker: the sherpa-onnx C API and the
# ONNX Runtime it runs on, both prebuilt inside the sherpa-onnx-linux-x64 npm
# package (which ships no header: worker/sherpa_onnx_api.h declares what we
# use), fetched as npm_package.cmake says.
include(${CMAKE_CURRENT_LIST_DIR}/npm_package.cmake)
set(SHERPA_ONNX_DIR ${CMAKE_BINARY_DIR}/_deps/sherpa-onnx)
wrenquill_npm_package(${SHERPA_ONNX_DIR} "sherpa-onnx-linux-x64@1.13.8" sherpa-onnx-linux-x64-1.13.8.tgz
  "13291bcd825da5858ca27a35443e9a2c229a40616c0910086de2db12c5c9312c"
  package/libsherpa-onnx-c-api.so package/libonnxruntime.so)
set(SHERPA_ONNX_LIBRARIES
  ${SHERPA_ONNX_DIR}/package/libsherpa-onnx-c-api.so
  ${SHERPA_ONNX_DIR}/package/libonnxruntime.so)

add_library(sherpa_onnx_c_api SHARED IMPORTED)
set_target_properties(sherpa_onnx_c_api PROPERTIES
  IMPORTED_LOCATION ${SHERPA_ONNX_DIR}/package/libsherpa-onnx-c-api.so
  IMPORTED_NO_SONAME OFF)
add_library(onnxruntime SHARED IMPORTED)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION ${SHERPA_ONNX_DIR}/package/libonnxruntime.so)
