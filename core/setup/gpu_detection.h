#pragma once
// Finding an NVIDIA card with nvidia-smi, telling whether the GPU add-on is
// installed, and which files of the add-on's downloads are its runtime
// libraries. The add-on lives in the library root's `gpu` folder: the marker
// file `installed` and the flat library folder `lib`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace wq {

struct GpuInfo {
  std::string name;
  std::uint64_t total_mb = 0;  // MiB, as nvidia-smi reports
  std::uint64_t free_mb = 0;

  bool operator==(const GpuInfo&) const = default;
};

// The first card of nvidia-smi's "--format=csv,noheader,nounits" output for
// the query "name,memory.total,memory.free": the first line split at commas,
// the name trimmed, both sizes plain unsigned decimals (a leading "+" allowed).
// None for empty or unexpected output.
std::optional<GpuInfo> parse_gpu_query(std::string_view output);

// Runs nvidia-smi (found on PATH) and parses its answer. None when there is
// no nvidia-smi, it fails, prints something else, or runs longer than
// `time_limit` (it is then killed: a wedged driver must not hang the page).
std::optional<GpuInfo> query_gpus(std::chrono::milliseconds time_limit = std::chrono::seconds(10));

// Whether `folder`'s marker file `installed`, trimmed of white space, reads
// exactly "2".
bool gpu_pack_installed(const std::filesystem::path& folder);

// The file name when a path inside one of the add-on's archives names a
// runtime library the add-on keeps: a shared library ("*.so" or "*.so.*"),
// compared case-sensitively, and none of TensorRT's. None otherwise, and
// for a path without a usable last component.
std::optional<std::string> wanted_runtime_lib(std::string_view archive_path);

}  // namespace wq
