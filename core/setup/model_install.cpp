#include "core/setup/model_install.h"

#include "core/base/file_ops.h"
#include "core/setup/digest.h"
#include "core/setup/download_verified.h"

namespace wq {

namespace {

const std::string kMatches = "matches its SHA\u2011256";

// A staged file counts as done only when its size and digest match: a file
// damaged on disk since an interrupted run is fetched again.
bool staged_file_good(const std::filesystem::path& path, const ModelFile& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size != file.size) return false;
  auto digest = sha256_file_hex(path);
  return digest && *digest == file.sha256;
}

}  // namespace

Result<void> install_speech_model(HttpAgent& agent, const ModelInstall& install,
                                  const std::atomic<bool>& cancel) {
  const SpeechModel& model = install.model;
  const auto partial = install.models / ("." + model.id + ".partial");
  if (auto made = real_file_ops().create_directories(partial); !made) return made;
  std::uint64_t earlier = install.done_before;
  for (std::uint64_t index = 0; index < model.files.size(); ++index) {
    const ModelFile& file = model.files[index];
    const std::uint64_t part = install.part_before + index + 1;
    const auto target = partial / file.name;
    if (!staged_file_good(target, file)) {
      VerifiedDownload download{
          install.files_url + "/" + file.name, target, file.size, file.sha256, [&](std::uint64_t received) {
            install.report({"Downloading " + model.name + " \u00b7 " + file.name, earlier + received,
                            install.total, received, file.size, part, install.parts});
          }};
      if (auto done = download_verified(agent, download, cancel); !done)
        return fail(std::move(done.error()).context("download " + file.name));
    }
    earlier += file.size;
    install.report(
        {file.name + " " + kMatches, earlier, install.total, file.size, file.size, part, install.parts});
  }
  // The checked list says that this folder came whole from checked
  // downloads: repair may delete it, and the page may call it checked.
  if (auto listed = real_file_ops().write_synced(partial / kCheckedListName, checked_list(model), false);
      !listed)
    return listed;
  const auto final_folder = install.models / model.id;
  std::error_code ignored;
  std::filesystem::remove_all(final_folder, ignored);
  return real_file_ops().rename(partial, final_folder);
}

}  // namespace wq
