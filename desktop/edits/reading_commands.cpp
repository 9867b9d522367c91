// edit_lines and edit_captions: an edit's spoken words on its own timeline,
// read on the blocking pool with the read connection; edit_thumb: the first
// frame the edit plays, grabbed from footage, else its VOD's picture, else
// nothing.

#include <mutex>

#include "core/base/json_text.h"
#include "core/clips/edit_timeline.h"
#include "core/edits/edit_transcript.h"
#include "core/media/ffmpeg_probe.h"
#include "core/renders/edit_answer.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/tools/tool_location.h"
#include "core/vod_library/thumbnails.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"
#include "desktop/edits/edit_commands.h"
#include "desktop/edits/edit_frame.h"

namespace wq {

namespace {

Result<Answer> edit_lines(CommandContext& context) {
  const int64_t id = context.args().get<int64_t>("id");
  // The id check runs inside the same database call as the read, so both use the same connection.
  WQ_TRY(const auto lines, db_blocking(context, [id](LibraryDb& db) -> Result<std::vector<SegmentWords>> {
           WQ_CHECK(check_edit_id(db, id, EditIds::edits_and_bar_clips));
           return edit_transcript_lines(db, id);
         }));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const SegmentWords& line : lines) {
    nlohmann::ordered_json each;
    // JSON has no form for NaN or infinity, so the times go through finite_json.
    each["start"] = finite_json(line.start);
    each["end"] = finite_json(line.end);
    each["text"] = line.text;
    out.push_back(std::move(each));
  }
  return Answer::of(std::move(out));
}

Result<Answer> edit_captions_command(CommandContext& context) {
  const int64_t id = context.args().get<int64_t>("id");
  // The return type is spelled out because the early return of the check and the final return
  // would not deduce to one type.
  WQ_TRY(const auto captions, db_blocking(context, [id](LibraryDb& db) -> decltype(edit_captions(db, id)) {
           WQ_CHECK(check_edit_id(db, id, EditIds::edits_and_bar_clips));
           return edit_captions(db, id);
         }));
  return Answer::of(captions_json(captions));
}

// Where the edit's first frame lies, and its first VOD's picture, read
// under the write lock.
struct ThumbSource {
  std::optional<FoundFootage> footage;
  // Meaningful only when footage is set.
  double at = 0;  // seconds into the footage file
  std::optional<std::string> thumb;
};

// Walks the pieces in order and stops at the first that keeps anything. Pieces that cannot be
// loaded give an empty source, not an error.
ThumbSource edit_thumb_source(const FootagePlaces& places, LibraryDb& db, int64_t id) {
  ThumbSource source;
  auto pieces = load_pieces_marking_holes(places, db, id);
  if (!pieces) return source;
  for (const TreePiece& piece : *pieces) {
    const auto kept = piece_kept_ranges(piece);
    // A piece with nothing kept plays no frame, so the next one is tried.
    if (kept.empty()) continue;
    const auto [a, b] = kept.front();
    // Asks for at most one second from the first kept moment: a range of 12 to 40 looks for 12 to
    // 13, and 12 to 12.4 stays as it is.
    source.footage = find_footage(places, db, piece.vod_id, a, std::min(b, a + 1));
    // Turns VOD time into file time: a frame at 125 in footage whose origin is 120 lies 5 seconds
    // into the file.
    if (source.footage) source.at = a - source.footage->origin;
    if (auto vod = get_vod(db, piece.vod_id); vod && *vod && (*vod)->thumb && !(*vod)->thumb->empty())
      source.thumb = (*vod)->thumb;
    // Stops here even if neither footage nor a picture was found, since a later piece would not
    // show the edit's first frame.
    break;
  }
  return source;
}

Result<Answer> edit_thumb(CommandContext& context) {
  WQ_TRY(auto core, context.state<CoreState>());
  const int64_t id = context.args().get<int64_t>("id");
  // Checked before the pool work, so a wrong id is an error while a missing picture is just an
  // empty answer.
  WQ_CHECK(
      core->library.with([&](LibraryDb& db) { return check_edit_id(db, id, EditIds::edits_and_bar_clips); }));
  const FootagePlaces places = edit_footage_places(context, *core);
  std::string bytes = on_blocking_pool(context, [&] {
    ThumbSource source;
    {
      // The lock covers only the lookup and is released before ffmpeg runs or a picture is read,
      // so slow work does not hold up the library.
      std::lock_guard lock(core->library.mutex);
      source = edit_thumb_source(places, core->library.value, id);
    }
    // Missing footage, no ffmpeg or a failed grab each fall through to the stored picture.
    if (source.footage)
      if (const auto ffmpeg = locate_ffmpeg(bin_dir(core->paths.root)))
        if (auto frame = grab_frame(*ffmpeg, source.footage->location, source.at, 320))
          return std::move(*frame);
    // Only a plain name in the thumbnails folder is read.
    if (source.thumb)
      if (auto picture = read_thumbnail(core->paths.root, *source.thumb)) return std::move(*picture);
    return std::string();
  });
  return Answer::raw(std::move(bytes));
}

}  // namespace

void register_edit_reading_commands(CommandRegistry& registry) {
  registry.add("edit_lines", edit_lines);
  registry.add("edit_captions", edit_captions_command);
  registry.add("edit_thumb", edit_thumb);
}

}  // namespace wq
