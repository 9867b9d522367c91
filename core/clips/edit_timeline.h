#pragma once
// A clip's or edit's timeline: its pieces in play order, each playing its
// kept ranges one after another without gaps. A position on it is an edit
// time (seconds from its start). Marks and pieces live at VOD positions; this
// file maps between the two, validates ranges of a timeline and makes the
// default titles of new clips from transcript words.
//
// Overlaps shorter than 0.04 s count as nothing when a range is mapped. The
// pure functions take a clip's TreePiece list (clip_item_tree); the others
// read on the caller's connection inside whatever transaction it holds.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_rows.h"
#include "core/store/library_db.h"
#include "core/transcripts/word.h"

namespace wq {

// A piece as a VOD range (seconds), with the parts between start and end that
// do not play, in order and not overlapping.
struct RangePiece {
  int64_t vod_id = 0;
  double start = 0;
  double end = 0;
  std::vector<SecondsRange> struck;
  std::string title;
  bool operator==(const RangePiece&) const = default;
};

// A mark placed on a timeline: `start` and `end` are edit times.
struct MarkRecord {
  int64_t id = 0;
  int64_t vod_id = 0;
  std::string kind;
  double start = 0;
  std::optional<double> end;
  std::optional<std::string> text;
  std::optional<std::string> category;
  std::optional<std::string> note;
  std::vector<std::string> cast;
  std::optional<std::string> icon;
  std::string source;
  std::optional<std::string> imported_as;
};

// A transcript segment with its words; also a line moved onto a timeline.
struct SegmentWords {
  double start = 0;
  double end = 0;
  std::string text;
  std::vector<Word> words;
};

// The kept ranges of one playing piece.
std::vector<SecondsRange> piece_kept_ranges(const TreePiece& piece);
// The sum of the kept lengths of all pieces.
double timeline_length(const std::vector<TreePiece>& pieces);

// The VOD ranges that play in [from, to] of the timeline, one per piece.
std::vector<RangePiece> edit_range_pieces(const std::vector<TreePiece>& pieces, double from, double to);
// (VOD id, VOD seconds) playing at edit time t; the timeline's very end (within
// 1e-6 s) answers 1 ms before the end of the last kept range.
std::optional<std::pair<int64_t, double>> edit_time_to_vod(const std::vector<TreePiece>& pieces, double t);
// The marks that play on the timeline, each placed once (the first piece that
// plays it wins; a chapter in a struck part lands where playing resumes),
// sorted by start, then id.
std::vector<MarkRecord> place_marks_on_edit(const std::vector<TreePiece>& pieces,
                                            const std::vector<MarkRow>& marks);
// The clip's chapters and highlights placed in [from, to), as their rows.
Result<std::vector<MarkRow>> marks_in_edit_range(LibraryDb& db, int64_t clip_id,
                                                 const std::vector<TreePiece>& pieces, double from,
                                                 double to);

// Refuses a range of a timeline: "Nothing of the edit plays there." for a
// timeline that plays nothing, "A clip has to end after it starts." for an
// empty, reversed, negative or unbounded range, "That's past the end of the
// video." for a start at or after the end. An end past the end is accepted.
Result<void> check_timeline_range(const std::vector<TreePiece>& pieces, double from, double to);
// The same on the clip's timeline as read now; gives that timeline.
Result<std::vector<TreePiece>> check_edit_range(LibraryDb& db, int64_t clip_id, double from, double to);
// The default title of a range of the clip's timeline, from the words of the
// first VOD range that plays in it.
Result<std::string> edit_range_title(LibraryDb& db, int64_t clip_id, double from, double to);

// The words of the VOD's segments that overlap [from, to], unclipped, in
// transcript order.
Result<std::vector<Word>> words_in_vod_range(LibraryDb& db, int64_t vod_id, double from, double to);
// The first eight words (with "…" when there are more), or "Clip at m:ss" /
// "Clip at h:mm:ss" of the start when there are none.
std::string default_clip_title(const std::vector<Word>& words, double start);
Result<std::vector<SegmentWords>> vod_segment_words(LibraryDb& db, int64_t vod_id);
// The part of a segment inside [a, b] of a kept range, moved by `offset` onto
// the timeline; none when no word of it plays there.
std::optional<SegmentWords> words_in_kept_range(const SegmentWords& segment, double a, double b,
                                                double offset);

}  // namespace wq
