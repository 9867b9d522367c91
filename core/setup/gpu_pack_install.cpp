/*
 * Installs the GPU add-on in two stages: the runtime libraries, then the speech model. Runtime
 * archives are downloaded, checked and unpacked one at a time into a staging folder, which gets
 * its marker last and is then renamed to the final folder. Both stages share one byte total and
 * one part count, so progress runs through without starting over. The entry point for the
 * application claims the busy mark and does the work on a detached thread, while the installer
 * itself can also be called directly and blocks until done.
 */
#include "core/setup/gpu_pack_install.h"

#include <unistd.h>

#include <thread>

#include "core/base/file_ops.h"
#include "core/setup/archive_walk.h"
#include "core/setup/download_verified.h"
#include "core/setup/gpu_detection.h"
#include "core/setup/model_catalogue.h"
#include "core/setup/model_install.h"
#include "core/store/paths.h"

namespace wq {

namespace {

namespace fs = std::filesystem;

// The escape is a non-breaking hyphen, which keeps "SHA-256" together when the text wraps.
const std::string kMatches = "matches its SHA\u2011256";

bool is_bare_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// Writes the wanted libraries of one archive into `lib`. For the speech
// runtime's archive only its ONNX Runtime libraries are wanted; for a wheel
// only what lies under its `nvidia` folder.
Result<void> unpack_libraries(const fs::path& archive, GpuPackPart::Kind kind, const fs::path& lib) {
  // Answering false means "go on": unwanted entries are skipped, and only an error ends the walk
  // early. Folders inside the archive are dropped, so "nvidia/cublas/lib/libcublas.so.12" lands as
  // "libcublas.so.12", and a later entry with the same file name replaces the earlier one.
  return walk_archive(archive, [&](const ArchiveItem& item, ArchiveItemData& data) -> Result<bool> {
    if (item.type != ArchiveItem::Type::file && item.type != ArchiveItem::Type::symlink) return false;
    if (!is_plain_relative(item.name)) return false;
    auto name = wanted_runtime_lib(item.name);
    if (!name) return false;
    // The speech runtime is judged by the bare file name, a wheel by the start of the entry's
    // whole path.
    if (kind == GpuPackPart::Kind::cuda_archive ? name->find("onnxruntime") == std::string::npos
                                                : !item.name.starts_with("nvidia/"))
      return false;
    const fs::path destination = lib / *name;
    if (item.type == ArchiveItem::Type::file) {
      if (auto written = data.write_to(destination, 0644); !written)
        return fail(std::move(written.error()).context("unpack " + *name));
      return false;
    }
    // A link is kept only inside `lib`: to a bare file name.
    if (!is_bare_file_name(item.link_target) || item.link_target == *name) return false;
    std::error_code ignored;
    // symlink() fails when the name is taken, so an earlier entry has to go first. An ignored
    // failure here comes back as the error of symlink().
    fs::remove(destination, ignored);
    // The target needn't exist yet, so a link may come before its library in the archive.
    if (::symlink(item.link_target.c_str(), destination.c_str()) != 0)
      return fail(system_error(errno).context("unpack " + *name));
    return false;
  });
}

// One install run. It keeps references to the caller's install, reporter and cancel flag, so all
// three must outlive it. The sources are those inside install, and the agent is the caller's or
// else the shared one.
class GpuInstaller {
 public:
  GpuInstaller(const GpuPackInstall& install, ProgressReporter& reporter, const std::atomic<bool>& cancel)
      : install_(install),
        sources_(install.sources),
        reporter_(reporter),
        cancel_(cancel),
        agent_(install.agent ? *install.agent : shared_agent()),
        staging_(gpu_staging_dir(install.root)) {}

  Result<void> run() {
    runtime_needed_ = !gpu_pack_installed(gpu_dir(install_.root));
    const bool model_needed = !model_present();
    // Both stages are checked before anything is downloaded, so a missing model source doesn't
    // leave a runtime installed on its own.
    if ((runtime_needed_ && !sources_.gpu_runtime_downloadable()) ||
        (model_needed && !sources_.gpu_model.downloadable()))
      return fail(
          "Wrenquill has no checked download of the GPU add-on for this system, so it didn't install it.");
    // A stage already in place adds nothing: with 1000 bytes of runtime and 200 of model the total
    // is 1200, but 200 when the runtime is there.
    runtime_bytes_ = runtime_needed_ ? sources_.gpu_runtime_size() : 0;
    total_ = runtime_bytes_ + (model_needed ? sources_.gpu_model.total_size() : 0);
    parts_ = (runtime_needed_ ? sources_.gpu_parts.size() : 0) +
             (model_needed ? sources_.gpu_model.files.size() : 0);
    if (runtime_needed_) {
      auto done = install_runtime();
      if (!done) {
        std::error_code ignored;
        // Runs for each failed runtime install, canceled ones included, so no partly filled
        // staging folder is left to take up space.
        fs::remove_all(staging_, ignored);
        if (cancel_.load()) return fail(Error::canceled());
        return done;
      }
    }
    // Looked at again and not taken from model_needed, so a model that appeared during the runtime
    // install isn't downloaded.
    if (!model_present()) {
      // The runtime's bytes and parts are passed as the starting point, so the model's progress
      // goes on from there.
      ModelInstall model{sources_.gpu_model_url,
                         sources_.gpu_model,
                         models_dir(install_.root),
                         runtime_bytes_,
                         runtime_needed_ ? sources_.gpu_parts.size() : 0,
                         total_,
                         parts_,
                         [&](const SetupProgress& progress) { reporter_.report(progress); }};
      // A failure here leaves the runtime installed; the next run finds its marker and has only
      // the model to fetch.
      if (auto done = install_speech_model(agent_, model, cancel_); !done) return done;
    }
    // Also sent when nothing was needed, then as 0 of 0 bytes.
    reporter_.report(
        {"Every file matches its SHA\u2011256", total_, total_, 0, std::nullopt, parts_, parts_});
    return {};
  }

 private:
  bool model_present() const {
    return model_files_present(fp16_model_dir(install_.root), sources_.gpu_model.files);
  }

  Result<void> install_runtime() {
    std::error_code ignored;
    // Clears what an interrupted run left, so old libraries don't get mixed in with the new ones.
    fs::remove_all(staging_, ignored);
    const fs::path lib = staging_ / "lib";
    if (auto made = real_file_ops().create_directories(lib); !made) return made;
    std::uint64_t earlier = 0;
    for (std::size_t index = 0; index < sources_.gpu_parts.size(); ++index) {
      const GpuPackPart& part = sources_.gpu_parts[index];
      const std::uint64_t number = index + 1;
      // Every wheel uses the same name, which works because each archive is deleted before the
      // next download starts.
      const fs::path file =
          staging_ / (part.kind == GpuPackPart::Kind::cuda_archive ? "sherpa-onnx.tar.bz2" : "wheel.whl");
      // The callback reads earlier by reference, and earlier grows only after the download has
      // returned. With parts of 1000 and 234 bytes, 100 bytes into the second one are reported as
      // 1100.
      VerifiedDownload download{part.url, file, part.size, part.sha256, [&](std::uint64_t received) {
                                  reporter_.report({"Downloading " + part.label, earlier + received, total_,
                                                    received, part.size, number, parts_});
                                }};
      if (auto done = download_verified(agent_, download, cancel_); !done) return done;
      earlier += part.size;
      reporter_.report({part.label + " " + kMatches + " \u00b7 unpacking", earlier, total_, part.size,
                        part.size, number, parts_});
      if (auto unpacked = unpack_libraries(file, part.kind, lib); !unpacked) return unpacked;
      // The archive must be gone before the rename below, or it would move into the installed
      // folder.
      if (auto removed = real_file_ops().remove_file(file); !removed) return removed;
    }
    // Written only after all parts are unpacked, with the text gpu_pack_installed looks for. The
    // folder therefore already has its marker when it gets its final name.
    if (auto marked = real_file_ops().write_synced(staging_ / "installed", "2", false); !marked)
      return marked;
    // A folder can't be renamed onto one that isn't empty, so the old one goes first. The
    // removal's own error is ignored because leftovers make the rename fail.
    fs::remove_all(gpu_dir(install_.root), ignored);
    return real_file_ops().rename(staging_, gpu_dir(install_.root));
  }

  const GpuPackInstall& install_;
  const SetupSources& sources_;
  ProgressReporter& reporter_;
  const std::atomic<bool>& cancel_;
  HttpAgent& agent_;
  fs::path staging_;
  bool runtime_needed_ = false;
  std::uint64_t runtime_bytes_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t parts_ = 0;
};

}  // namespace

Result<void> install_gpu_pack_files(const GpuPackInstall& install, ProgressReporter& reporter,
                                    const std::atomic<bool>& cancel) {
  return GpuInstaller(install, reporter, cancel).run();
}

Result<void> start_gpu_install(GpuPackInstall install, EventSink& events, WorkMarks& marks) {
  auto begun = begin_install_run(marks.gpu_busy, marks.gpu_cancel, kGpuMaintainedMessage);
  if (!begun) return fail(std::move(begun.error()));
  // False means there is no run to start, and the caller sees success without a thread.
  if (!*begun) return {};
  // Cleared before the thread starts, so the new run doesn't show the previous run's last step.
  marks.set_gpu_last_progress(std::nullopt);
  // The thread is detached, so events and marks must outlive it. install is moved into the
  // closure, which keeps the installer's references to it valid for the whole run.
  std::thread([install = std::move(install), &events, &marks] {
    ProgressReporter reporter(events, "gpu-progress", &marks);
    const auto outcome = install_gpu_pack_files(install, reporter, marks.gpu_cancel);
    // Gets success and failure alike, since nobody waits for the thread to learn its outcome.
    finish_run(events, "gpu-done", marks.gpu_busy, outcome, &marks);
  }).detach();
  return {};
}

// The downloads look at this flag before every read. Unpacking doesn't, so a request made
// meanwhile is noticed once the archive is through.
void cancel_gpu_install(WorkMarks& marks) {
  request_cancel(marks.gpu_busy, marks.gpu_cancel);
}

// The runtime folder goes first and takes its marker with it, so if deleting the model then fails,
// the add-on already counts as not installed. Missing folders are no error. The busy mark isn't
// looked at here, so keeping this apart from a running install is up to the caller.
Result<void> remove_gpu_pack_files(const std::filesystem::path& root) {
  for (const auto& folder : {gpu_dir(root), fp16_model_dir(root)}) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) return fail(system_error(error.value()).context("delete " + home_relative_path(folder)));
  }
  return {};
}

}  // namespace wq
