// list_clips and edit_clips: a bar's clips, shown and hidden, in bar order,
// read on the read connection. Ready plain clips whose picture is missing
// are sent to the clip pictures job on the way, each render file once a run.

#include <filesystem>
#include <mutex>
#include <set>

#include "core/clips/clip_job_rows.h"
#include "core/clips/clip_json.h"
#include "core/clips/clip_rows.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/clips/clips_state.h"
#include "desktop/commands/registry.h"

namespace wq {
namespace fs = std::filesystem;

namespace {

// Filled inside one database read: `clips` becomes the answer, `pictures` waits until the read is
// over and is then queued.
struct BarListing {
  std::vector<ClipRecord> clips;
  std::vector<PictureRequest> pictures;
};

bool is_sound_file(const fs::path& file) {
  const std::string name = file.filename().string();
  const size_t dot = name.rfind('.');
  // A name without a dot, or with only a leading one such as ".wav", counts as having no extension
  // and so isn't sound.
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == "m4a" || extension == "wav";
}

// The tests on the record come first, then the disk, and the library is queried only for clips
// that pass them all.
bool wants_clip_picture(LibraryDb& db, const ClipRecord& clip, const std::set<std::string>& pending) {
  if (!clip.file_path || clip.status != RenderStatus::ready || is_sound_file(*clip.file_path)) return false;
  if (pending.contains(path_text(*clip.file_path))) return false;
  // With an error code `exists` doesn't throw: a path that can't be checked counts as a missing
  // picture.
  std::error_code error;
  if (fs::exists(clip_thumb_path(db.paths.root, clip.id), error)) return false;
  auto plain = is_plain_bar_clip(db, clip.id);
  // A failed query, no value and a plain "no" all mean no picture is asked for, so none of them
  // fails the listing.
  return plain && *plain && **plain;
}

template <typename List>
Result<Answer> list_bar(CommandContext& context, List list) {
  WQ_TRY(auto clips_state, context.state<ClipsState>());
  auto listing = db_blocking(context, [&](LibraryDb& db) -> Result<BarListing> {
    BarListing out;
    WQ_TRY(out.clips, list(db));
    // A copy, so the set isn't held during the disk checks and queries below. It may be out of
    // date by the time they end; the insert in `request_clip_pictures` decides.
    const auto pending = clips_state->pending_picture_files.with([](std::set<std::string>& set) { return set; });
    for (const ClipRecord& clip : out.clips)
      if (wants_clip_picture(db, clip, pending)) out.pictures.push_back({clip.id, path_text(*clip.file_path)});
    return out;
  });
  if (!listing) return fail(std::move(listing.error()));
  request_clip_pictures(*clips_state, std::move(listing->pictures));
  return Answer::of(clip_records_json(listing->clips));
}

Result<Answer> list_clips(CommandContext& context) {
  const int64_t vod_id = context.args().get<int64_t>("vodId");
  return list_bar(context, [vod_id](LibraryDb& db) { return list_vod_bar_clips(db, vod_id); });
}

Result<Answer> edit_clips(CommandContext& context) {
  const int64_t edit_id = context.args().get<int64_t>("id");
  // An id that fails the check ends the listing with its error, before any clip is read or picture
  // requested.
  return list_bar(context, [edit_id](LibraryDb& db) -> Result<std::vector<ClipRecord>> {
    // A bar clip opened in the editor has the hidden clips of its carries.
    WQ_CHECK(check_edit_id(db, edit_id, EditIds::edits_and_bar_clips));
    return list_bar_clips(db, edit_id);
  });
}

}  // namespace

// Testing and marking a file are one step under the set's lock, so two listings that found the
// same clip queue it once. With a.mp4 pending, requests for a, b and b leave a single b.
void request_clip_pictures(ClipsState& clips, std::vector<PictureRequest> requests) {
  clips.pending_picture_files.with([&](std::set<std::string>& pending) {
    std::erase_if(requests, [&](const PictureRequest& request) { return !pending.insert(request.file).second; });
  });
  if (requests.empty()) return;
  clips.pictures.queue_job(PictureBatch{clips.next_batch++, std::move(requests)});
}

void register_clip_listing_commands(CommandRegistry& registry) {
  registry.add("list_clips", list_clips);
  registry.add("edit_clips", edit_clips);
}

}  // namespace wq
