/*
 * Turns a batch of paths into stored VODs, one after another in the order given. Each stored file
 * goes through vod_added; the page then gets `received` events of kind `open` or `failed`. A
 * refused file never ends the batch.
 */
#include "desktop/vod_library/handed_files.h"

#include <filesystem>
#include <optional>

#include "core/base/utf8.h"
#include "core/vod_library/add_vod.h"
#include "desktop/vod_library/after_add.h"
#include "desktop/vod_library/library_intake.h"

namespace wq {

namespace {

// Both texts pass through lossy_utf8 because a file name can hold bytes that aren't UTF-8, and
// nlohmann's dump throws on those by default.
nlohmann::ordered_json failure_event(const std::string& file, const Error& error) {
  nlohmann::ordered_json failed;
  failed["kind"] = "failed";
  failed["name"] = lossy_utf8(std::filesystem::path(file).filename().string());
  failed["why"] = lossy_utf8(error.text());
  return failed;
}

}  // namespace

void take_in_handed_files(const std::shared_ptr<CoreState>& core, VodLibraryState& own, EventSink& events,
                          const std::vector<std::string>& files) {
  const Intake intake = library_intake(*core);
  bool opened = false;
  // The first refusal is told at once; the others of the batch in one event
  // at its end, so that thousands of refused files make two toasts, not
  // thousands.
  size_t refused = 0;
  std::optional<nlohmann::ordered_json> later_refusal;
  for (const std::string& file : files) {
    auto stored = add_local_file(intake, file);
    if (!stored) {
      if (refused++ == 0)
        events.emit("received", failure_event(file, stored.error()));
      else if (!later_refusal)
        later_refusal = failure_event(file, stored.error());
      continue;
    }
    vod_added(core, own, events, *stored);
    // Set only after a file is stored, so refused files ahead of it don't use up the one `open`.
    if (opened) continue;
    opened = true;
    nlohmann::ordered_json open;
    open["kind"] = "open";
    open["vod"] = stored->record.id;
    events.emit("received", open);
  }
  if (!later_refusal) return;
  if (refused > 2) {
    // Two refusals have their own sentence, the first and the held one. With 300 refused this adds
    // 298 more files; with 3 it adds 1, in the singular.
    const size_t others = refused - 2;
    (*later_refusal)["why"] = (*later_refusal)["why"].get<std::string>() + " " + std::to_string(others) +
                              (others == 1 ? " more file couldn't be received either."
                                           : " more files couldn't be received either.");
  }
  events.emit("received", *later_refusal);
}

}  // namespace wq
