#pragma once
// The GPU add-on's install and removal. The runtime (the speech runtime's
// CUDA libraries and NVIDIA's CUDA, cuBLAS, cuRAND and cuDNN libraries) is
// assembled in the library root's `gpu.partial` folder: each download is
// checked against its size and SHA-256, only its shared libraries are
// written, flat, into `gpu.partial/lib`, the marker `installed` ("2") is
// written last, and the folder is renamed to `gpu` whole. The fp16 speech
// model is installed like any model (resumable staging folder).
//
// An archive never places anything outside `lib`: only an entry's file name
// is used, and a symbolic link is recreated only when its target is a bare
// file name of the same folder (the usual libfoo.so -> libfoo.so.1 chain).

#include <atomic>
#include <filesystem>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/net/http_agent.h"
#include "core/setup/setup_progress.h"
#include "core/setup/setup_sources.h"
#include "core/setup/work_marks.h"

namespace wq {

struct GpuPackInstall {
  std::filesystem::path root;  // the library root
  SetupSources sources;
  HttpAgent* agent = nullptr;  // the shared agent when null
};

// Installs what is missing: the runtime when the marker doesn't say
// installed, the model when its files aren't complete. Reports progress
// through `reporter` and ends with the step "Every file matches its SHA-256"
// (also when nothing was missing). Fails without fetching anything when a
// missing part has no checked download here; the canceled error when
// `cancel` is set during a download.
Result<void> install_gpu_pack_files(const GpuPackInstall& install, ProgressReporter& reporter,
                                    const std::atomic<bool>& cancel);

// Withdraws a pending cancel, takes `gpu_busy` and installs on a thread of
// its own, which ends with `gpu-done`. While an install runs it answers at
// once (that install goes on); during a removal or cache clearing it fails
// with kGpuMaintainedMessage. `events` and `marks` must outlive the run.
Result<void> start_gpu_install(GpuPackInstall install, EventSink& events, WorkMarks& marks);

// Asks a running install to stop; does nothing when none runs.
void cancel_gpu_install(WorkMarks& marks);

// Deletes the runtime, then the fp16 model; an absent folder counts as
// deleted. The model is left alone when the runtime can't be deleted.
Result<void> remove_gpu_pack_files(const std::filesystem::path& root);

}  // namespace wq
