/*
 * Copies a stretch of a VOD, with its transcript, finished stretches and chat, into a new VOD
 * whose time 0 is the stretch's start, and points a piece at such a VOD. Copied times are shifted
 * by that start, and spans that cross an edge are cut to the new length. realize_piece writes in
 * many steps without a transaction of its own, so the caller must wrap it in one or a failure
 * leaves half a copy. Repointing is a separate call, so the media file can be made in between.
 */
#include "core/clip_keeping/realize_piece.h"

#include <algorithm>
#include <cmath>

#include "core/base/unix_time.h"
#include "core/base/white_space.h"
#include "core/clips/revision_check.h"
#include "core/store/chat_time_blocks.h"
#include "core/store/row_reader.h"
#include "core/store/segment_edges.h"
#include "core/transcripts/words_json.h"
#include "core/vods/stretch_rows.h"

namespace wq {
namespace {

struct SourceSegment {
  double start, end;
  std::string text, words;
  std::optional<std::string> speaker;
};

// A segment that only touches an edge is left out: for 10 to 20 s, one from 5 to 10 s stays behind
// and one from 8 to 12 s is taken.
Result<std::vector<SourceSegment>> read_overlapping_segments(LibraryDb& db, int64_t vod_id, double start,
                                                             double end) {
  auto statement = db.conn.prepare_cached(
      "SELECT start, end, text, words, speaker FROM segments WHERE vod_id = ?1 AND end > ?2 AND start < ?3 "
      "ORDER BY "
      "start");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id, start, end));
  return collect_rows(*statement, [&](const RowReader& read) -> Result<SourceSegment> {
    SourceSegment segment;
    WQ_TRY(segment.start, read.number(0));
    WQ_TRY(segment.end, read.number(1));
    WQ_TRY(segment.text, read.text(2));
    WQ_TRY(segment.words, read.text(3));
    WQ_TRY(segment.speaker, read.optional_text(4));
    return segment;
  });
}

}  // namespace

Result<int64_t> realize_piece(LibraryDb& db, int64_t source_vod_id, double start, double end) {
  // Written as !(end > start), so an empty piece is refused as well as a reversed one.
  if (!std::isfinite(start) || !std::isfinite(end) || !(end > start))
    return fail("That piece has nothing to keep.");
  const double length = end - start;
  const int64_t now = unix_now_seconds();
  // Takes the larger of the counter and the highest id plus one: a counter of 8 wins over a
  // highest id of 5. With no VODs the second value is 1; without a counter row there is no result,
  // which fails below.
  WQ_TRY(const auto next_id,
         db.conn.query_int64("SELECT max(next, (SELECT coalesce(max(id), 0) + 1 FROM vods)) FROM vod_ids"));
  if (!next_id) return fail("The VOD counter is missing.");
  const int64_t new_id = *next_id;
  // The new id ends the platform id: two equal pieces kept within one second
  // would otherwise share "<source>:<start>-<end>:<time>", which is unique.
  WQ_CHECK(db.conn.run(
      "INSERT INTO vods (id, platform, platform_id, url, title, channel, channel_login, channel_url, "
      "duration, "
      "thumbnail, published, status, progress, added_at, model, chat) SELECT ?6, 'realized', ?1 || ':' || ?2 "
      "|| "
      "'-' || ?3 || ':' || ?5 || ':' || ?6, url, title, channel, channel_login, channel_url, ?4, thumbnail, "
      "published, 'done', 1.0, ?5, model, chat FROM vods WHERE id = ?1",
      source_vod_id, start, end, length, now, new_id));
  // Without a source row the INSERT adds nothing.
  if (db.conn.changes() != 1) return fail("That VOD is gone.");

  WQ_TRY(const auto segments, read_overlapping_segments(db, source_vod_id, start, end));
  for (const SourceSegment& segment : segments) {
    std::vector<Word> kept;
    // The whole text stays if the words don't parse or none of them overlaps the piece; the copy
    // then has an empty word list.
    std::string text = segment.text;
    if (auto words = parse_words_json(segment.words)) {
      for (const Word& word : *words) {
        // A word across the edge is kept whole in the text and only its times are cut: with a
        // start of 10 s, 9.8 to 10.4 s becomes 0 to 0.4 s.
        if (!(word.end > start && word.start < end)) continue;
        kept.push_back({word.text, std::max(word.start - start, 0.0), std::min(word.end - start, length)});
      }
      if (!kept.empty()) {
        std::string joined;
        // Nothing is put between the words, so the spacing has to come from the words themselves;
        // the trim drops what the first and last bring along.
        for (const Word& word : kept) joined += word.text;
        text = std::string(trim_ascii_space(joined));
      }
    }
    WQ_CHECK(db.conn.run(
        "INSERT INTO segments (vod_id, start, end, text, words, speaker) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        new_id, std::max(segment.start - start, 0.0), std::min(segment.end - start, length), text,
        words_to_json(kept), segment.speaker));
  }

  WQ_CHECK(refresh_segment_edges(db.conn));

  WQ_TRY(const auto stretches, list_stretches(db, source_vod_id));
  for (const StretchRecord& stretch : stretches) {
    // A stretch that isn't done has no finished transcript to vouch for, so it isn't carried over.
    if (stretch.status != VodStatus::done) continue;
    const double from = std::max(stretch.start, start);
    // A stretch without an end is taken to run on forever and so ends with the piece. One that
    // lies outside the piece gives `to` at or below `from` and is skipped.
    const double to = std::min(stretch.end.value_or(INFINITY), end);
    if (to > from) WQ_CHECK(insert_done_stretch(db, new_id, from - start, to - start, stretch.model));
  }

  // The start counts and the end doesn't, so two adjoining pieces don't both take a message on
  // their border. A null event time stays null through the subtraction. Ordering by id after time
  // inserts messages of the same moment in their old order.
  WQ_CHECK(
      db.conn.run("INSERT INTO chat (vod_id, time, author, color, text, parts, kind, amount, event_time) "
                  "SELECT ?1, time - ?2, "
                  "author, color, text, parts, kind, amount, event_time - ?2 FROM chat WHERE vod_id = ?3 AND "
                  "time >= ?2 AND time < "
                  "?4 ORDER BY time, id",
                  new_id, start, source_vod_id, end));
  WQ_CHECK(refresh_chat_time_blocks(db.conn));
  return new_id;
}

// Changes the item only under the revision check, so an edit made since `expected_revision` was
// read isn't overwritten. The struck ranges and the origin must come already counted for the new
// VOD, as they are stored unchanged.
Result<void> repoint_piece_to_realized(LibraryDb& db, int64_t clip_id,
                                       std::optional<int64_t> expected_revision, int64_t item_id,
                                       int64_t new_vod_id, int64_t end_flicks, int64_t start_flicks,
                                       const std::vector<FlickRange>& struck, int64_t origin) {
  return with_revision_check(db, clip_id, expected_revision, [&] {
    // The new VOD holds just this stretch, so a piece from 10 to 20 s becomes 0 to 10 s, in
    // flicks.
    return db.conn.run(
        "UPDATE items SET vod_id = ?2, start = 0, end = ?3, struck = ?4, origin = ?5 WHERE id = ?1", item_id,
        new_vod_id, end_flicks - start_flicks, struck_to_json(struck), origin);
  });
}

}  // namespace wq
