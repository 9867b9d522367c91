#pragma once
// Reading clips, their item trees and marks: clip records with their first
// piece and render state, bar listings, items in tree order, the playing
// pieces of a clip in play order, single pieces, the pieces of a VOD used
// elsewhere, and marks. Nothing here starts a transaction; callers hold the
// lock that guards the connection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_record.h"
#include "core/clips/item_tree.h"
#include "core/clips/kept_ranges.h"
#include "core/store/library_db.h"

namespace wq {

// A piece item with its clip; positions in flicks.
struct PieceRow {
  int64_t id = 0;
  int64_t clip_id = 0;
  int64_t vod_id = 0;
  int64_t start = 0;
  std::optional<int64_t> end;  // none: up to the VOD's end
  std::vector<FlickRange> struck;
  std::string title;
  std::optional<int64_t> origin;
};

// A playing piece of a clip in play order; times in seconds.
struct TreePiece {
  struct Group {
    std::string title;
    int64_t id = 0;
    bool operator==(const Group&) const = default;
  };
  std::string title;
  std::vector<SecondsRange> struck;
  std::string vod_title;       // empty when the VOD row is missing
  std::optional<Group> group;  // the top-level group holding the piece
  int64_t item_id = 0;
  int64_t clip_id = 0;
  int64_t vod_id = 0;
  double start = 0;
  double end = 0;  // an open end reads as the VOD's duration, or 0
  bool hole = false;
};

// A mark row; `Position` is the type of `at`. `end_at` is in seconds.
template <typename Position>
struct BasicMarkRow {
  int64_t id = 0;
  int64_t vod_id = 0;
  std::string kind;
  Position at = 0;
  std::optional<std::string> text;
  std::optional<double> end_at;
  std::optional<std::string> category;
  std::optional<std::string> note;
  std::string source;
  std::vector<std::string> people;
  std::optional<std::string> icon;
  std::optional<std::string> imported_as;
};

// A mark of a clip: `at` in flicks.
using MarkRow = BasicMarkRow<int64_t>;
// A mark of a VOD's whole clip, both positions in seconds.
using VodMarkRow = BasicMarkRow<double>;

Result<std::optional<ClipRecord>> get_clip(LibraryDb& db, int64_t clip_id);
// A clip that sits on a bar (or on none): a VOD's whole clip and an edit read
// as none, so a command meant for bar clips treats them as gone.
Result<std::optional<ClipRecord>> get_bar_clip(LibraryDb& db, int64_t clip_id);
Result<std::vector<ClipRecord>> list_bar_clips(LibraryDb& db, int64_t bar_clip_id);
Result<std::vector<ClipRecord>> list_vod_bar_clips(LibraryDb& db, int64_t vod_id);
// Every bar clip whose render is waiting or cutting, by id.
Result<std::vector<ClipRecord>> list_unmade_bar_clips(LibraryDb& db);
// The clips on the VOD's bar, shown or hidden, in bar order, whose first piece
// starts and ends within `tolerance` flicks (strictly) of the given ones; a
// first piece that runs to the VOD's end never matches.
Result<std::vector<ClipRecord>> list_vod_bar_clips_near(LibraryDb& db, int64_t vod_id, int64_t start,
                                                        int64_t end, int64_t tolerance);
// The first piece of each clip on the VOD's bar, shown or hidden, in bar
// order (flicks; no end for a piece that runs to the VOD's end): the whole
// bar in one read, for a caller that looks many ranges up.
struct BarClipRange {
  int64_t clip_id = 0;
  int64_t start = 0;
  std::optional<int64_t> end;
};
Result<std::vector<BarClipRange>> list_vod_bar_clip_ranges(LibraryDb& db, int64_t vod_id);
Result<std::optional<int64_t>> whole_clip_of_vod(LibraryDb& db, int64_t vod_id);
// The clip's items in tree order (depth first, siblings by position, id).
Result<std::vector<ItemRow>> list_clip_items(LibraryDb& db, int64_t clip_id);
Result<std::optional<PieceRow>> get_piece(LibraryDb& db, int64_t item_id);
// None for a missing VOD and for an unknown duration.
Result<std::optional<double>> vod_duration(LibraryDb& db, int64_t vod_id);
Result<std::vector<TreePiece>> clip_item_tree(LibraryDb& db, int64_t clip_id);
// The VOD's pieces in clips other than its whole clip and the clips on that
// whole clip's bar, by clip, then item id.
Result<std::vector<PieceRow>> pieces_used_elsewhere(LibraryDb& db, int64_t vod_id);
// Every piece of the edits (clips with a library position that are not a
// VOD's whole clip), whatever their VOD.
Result<std::vector<PieceRow>> edit_pieces(LibraryDb& db);
Result<std::vector<MarkRow>> list_clip_marks(LibraryDb& db, int64_t clip_id);
Result<std::vector<VodMarkRow>> list_vod_marks(LibraryDb& db, int64_t vod_id);

// The render file a renders row points to, or none.
std::optional<std::filesystem::path> render_file_of_row(const LibraryPaths& paths, int64_t clip_id,
                                                        const std::optional<std::string>& file_ext,
                                                        std::optional<int64_t> make,
                                                        const std::optional<std::string>& file_path);

// Reads a people column: a JSON array of strings; NULL or anything else is empty.
std::vector<std::string> parse_people_list(const std::optional<std::string>& text);

}  // namespace wq
