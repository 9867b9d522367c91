/*
 * Asks the dynamic linker which file supplied OrtGetApiBase in this process and looks for the CUDA
 * provider library in the same folder, so the answer concerns the runtime in use, not another copy
 * on the disk.
 */
#include "worker/cuda_runtime.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace wq {

Result<void> check_cuda_runtime() {
  void* symbol = ::dlsym(RTLD_DEFAULT, "OrtGetApiBase");
  Dl_info info{};
  if (!symbol || ::dladdr(symbol, &info) == 0 || !info.dli_fname)
    return fail("The graphics card can't be used: ONNX Runtime was not loaded.");
  const std::filesystem::path runtime = info.dli_fname;
  const auto provider = runtime.parent_path() / "libonnxruntime_providers_cuda.so";
  // Given this, is_regular_file returns false instead of throwing when the provider can't be
  // looked up.
  std::error_code error;
  if (!std::filesystem::is_regular_file(provider, error))
    return fail("The graphics card can't be used: the ONNX Runtime in " +
                home_relative(runtime.parent_path().string()) + " has no CUDA provider.");
  return {};
}

}  // namespace wq
