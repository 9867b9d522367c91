#include "desktop/vod_library/handed_files.h"

#include <filesystem>

#include "core/base/utf8.h"
#include "core/vod_library/add_vod.h"
#include "desktop/vod_library/after_add.h"
#include "desktop/vod_library/library_intake.h"

namespace wq {

void take_in_handed_files(const std::shared_ptr<CoreState>& core, VodLibraryState& own, EventSink& events,
                          const std::vector<std::string>& files) {
  const Intake intake = library_intake(*core);
  bool opened = false;
  for (const std::string& file : files) {
    auto stored = add_local_file(intake, file);
    if (!stored) {
      nlohmann::ordered_json failed;
      failed["kind"] = "failed";
      failed["name"] = lossy_utf8(std::filesystem::path(file).filename().string());
      failed["why"] = lossy_utf8(stored.error().text());
      events.emit("received", failed);
      continue;
    }
    vod_added(core, own, events, *stored);
    if (opened) continue;
    opened = true;
    nlohmann::ordered_json open;
    open["kind"] = "open";
    open["vod"] = stored->record.id;
    events.emit("received", open);
  }
}

}  // namespace wq
