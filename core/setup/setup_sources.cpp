/*
 * Answers for the GPU runtime's parts as a whole, which are downloadable only together.
 */
#include "core/setup/setup_sources.h"

namespace wq {

bool SetupSources::gpu_runtime_downloadable() const {
  // Without this, an empty list would pass the loop.
  if (gpu_parts.empty()) return false;
  for (const GpuPackPart& part : gpu_parts)
    if (!part.downloadable()) return false;
  return true;
}

std::uint64_t SetupSources::gpu_runtime_size() const {
  std::uint64_t total = 0;
  for (const GpuPackPart& part : gpu_parts) total += part.size;
  return total;
}

}  // namespace wq
