/*
 * Puts a parsed annotations file into the library. store_annotations checks the request, runs
 * import_annotations inside one immediate transaction, then compacts the full-text indexes and
 * reads the VOD back for the answer. Inside the transaction the VOD is found or added first, since
 * the later steps are keyed by its id, and open stretches stop the import before any transcript
 * row is touched. Transcript, stretch, marks, stored annotations and optional chat follow in that
 * order. The steps undo nothing themselves and rely on the transaction to roll back when one of
 * them returns an error.
 */
#include "core/annotations_import/annotations_import.h"

#include <cmath>
#include <vector>

#include "core/annotations/annotation_rows.h"
#include "core/annotations_import/annotation_marks.h"
#include "core/base/lower_case.h"
#include "core/base/rfc3339.h"
#include "core/base/white_space.h"
#include "core/chat/chat_rows.h"
#include "core/clips/clip_rows.h"
#include "core/store/many_row_insert.h"
#include "core/store/row_reader.h"
#include "core/store/segment_edges.h"
#include "core/store/transaction_scope.h"
#include "core/transcripts/words_json.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The characters accepted in YouTube ids and in Kick channel names.
bool is_id_character(char c) {
  return is_ascii_alnum(c) || c == '-' || c == '_';
}

// A Twitch id without its "v", which is a prefix only before a digit.
std::string_view twitch_number(std::string_view id) {
  // The size test comes first so that id[1] exists. "v123" becomes "123", while "vid" keeps its
  // "v" and later fails the all-digits test.
  if (id.size() >= 2 && id[0] == 'v' && is_ascii_digit(id[1])) id.remove_prefix(1);
  return id;
}

bool is_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t k = 0; k < id.size(); ++k) {
    // Groups of 8, 4, 4, 4 and 12 hex digits put the hyphens at 8, 13, 18 and 23, which makes 36
    // characters. Hex digits of either case pass.
    const bool hyphen_place = k == 8 || k == 13 || k == 18 || k == 23;
    if (hyphen_place ? id[k] != '-' : !is_hex_digit(id[k])) return false;
  }
  return true;
}

// Whether a VOD of the site could have this id (and channel, for Kick).
bool has_vod_shape(std::string_view platform, std::string_view id,
                   const std::optional<std::string>& channel) {
  if (platform == "youtube") return id.size() == 11 && std::ranges::all_of(id, is_id_character);
  if (platform == "twitch") {
    const std::string_view number = twitch_number(id);
    // The empty test is needed because all_of is true for an empty range.
    return !number.empty() && number.size() <= 20 && std::ranges::all_of(number, is_ascii_digit);
  }
  // The channel becomes part of the link, so it is held to id characters. It is expected already
  // trimmed: a space around it would fail here.
  if (platform == "kick")
    return is_uuid(id) && channel && !channel->empty() && channel->size() <= 100 &&
           std::ranges::all_of(*channel, is_id_character);
  return false;
}

// Falls through to Kick, so call it only for one of the three sites. find_or_add_vod does so after
// vod_link has given a link.
std::string_view display_name(std::string_view platform) {
  if (platform == "youtube") return "YouTube";
  if (platform == "twitch") return "Twitch";
  return "Kick";
}

// "YYYY-MM-DD" from the start of a recording time, when it starts with one.
std::optional<std::string> published_date(const std::optional<std::string>& recorded_at) {
  if (!recorded_at || recorded_at->size() < 10) return std::nullopt;
  const std::string& text = *recorded_at;
  // The cut after ten bytes must not split a UTF-8 character: a byte of the form 10xxxxxx at index
  // 10 continues the one before it. "2024-05-01 not a time" therefore gives "2024-05-01".
  const bool boundary = text.size() == 10 || (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80;
  if (!boundary || text[4] != '-' || text[7] != '-') return std::nullopt;
  return text.substr(0, 10);
}

// Blank text counts as no text, so a speaker of only spaces is stored as NULL.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

VodInfo new_vod_info(const Source& source, std::string url) {
  VodInfo info;
  info.platform = source.platform;
  info.platform_id = source.id;
  info.url = std::move(url);
  info.title = trimmed_or_none(source.title).value_or("Untitled");
  info.channel = trimmed_or_none(source.channel);
  info.duration = source.duration;
  info.published = published_date(source.recorded_at);
  return info;
}

// Hands a stored VOD's own values back to find_or_insert_vod, so listing it again brings in
// nothing from the annotations file.
VodInfo own_facts(const VodRecord& vod) {
  VodInfo info;
  info.platform = vod.platform;
  info.platform_id = vod.platform_id;
  info.url = vod.url;
  info.title = vod.title;
  info.channel = vod.channel;
  info.channel_login = vod.channel_login;
  info.channel_url = vod.channel_url;
  info.duration = vod.duration;
  info.thumbnail = vod.thumbnail;
  info.published = vod.published;
  info.started_at = vod.started_at;
  return info;
}

// Gives the VOD's id and whether this call added it. A VOD already in the library skips the link
// and shape checks, so a local one can be imported into.
Result<std::pair<int64_t, bool>> find_or_add_vod(LibraryDb& db, const Source& source) {
  WQ_TRY(const auto found_id,
         db.conn.query_int64("SELECT id FROM vods WHERE platform = ?1 AND platform_id = ?2", source.platform,
                             source.id));
  if (found_id) {
    WQ_TRY(const auto vod, get_vod(db, *found_id));
    if (!vod) return fail("just found");
    WQ_TRY(const auto listed, find_or_insert_vod(db, own_facts(*vod)));
    return std::pair(listed.first.id, false);
  }
  // A blank channel stays present as empty text. For Kick it then gets past vod_link and fails the
  // shape check, while a missing channel is refused with the message that the file doesn't say it.
  std::optional<std::string> channel;
  if (source.channel) channel = std::string(trim_white_space(*source.channel));
  // The link comes before the shape check, so a platform that can't be added gets its own message
  // rather than one about shapes.
  auto link = vod_link(source.platform, source.id, channel);
  if (!link) return fail(unaddable_vod_message(source.platform));
  if (!has_vod_shape(source.platform, source.id, channel)) {
    const std::string_view site = display_name(source.platform);
    return fail("The annotations file's VOD isn't one " + std::string(site) +
                " could have: its id or channel isn't the shape of " + std::string(site) + "'s.");
  }
  WQ_TRY(const auto added, find_or_insert_vod(db, new_vod_info(source, std::move(*link))));
  return std::pair(added.first.id, true);
}

Result<void> replace_segments_with(LibraryDb& db, int64_t vod_id, const Transcript& transcript) {
  WQ_CHECK(db.conn.run("DELETE FROM segments WHERE vod_id = ?1", vod_id));
  // Points into the transcript instead of copying lines; the transcript is const and outlives the
  // insert below.
  std::vector<const AnnotatedSegment*> lines;
  lines.reserve(transcript.segments.size());
  for (const AnnotatedSegment& segment : transcript.segments) {
    // Drops lines with a negative or non-finite start or a non-finite end. An end before the start
    // is no reason to drop a line, as it is raised to the start below.
    if (!std::isfinite(segment.start) || segment.start < 0 || !std::isfinite(segment.end)) continue;
    // Trimming only decides whether the line is blank; the text is stored as written.
    if (trim_white_space(segment.text).empty()) continue;
    lines.push_back(&segment);
  }
  // Many lines to a statement, so the full-text index isn't written out line by line.
  WQ_CHECK(insert_many_rows(db.conn, "INSERT INTO segments (vod_id, start, end, text, words, speaker)", 6,
                            lines.size(), [&](sql::Statement& insert, int first, size_t row) {
                              const AnnotatedSegment& line = *lines[row];
                              // The values follow the order of the six columns named in the
                              // statement. A line from 4 to 3.5 is stored as 4 to 4.
                              return bind_values_from(
                                  insert, first, vod_id, line.start, std::max(line.end, line.start),
                                  line.text, words_to_json(line.words), trimmed_or_none(line.speaker));
                            }));
  return refresh_segment_edges(db.conn);
}

}  // namespace

namespace {

// Stored a few hundred messages at a time as they come: many rows to a
// statement, and never the whole chat in memory.
Result<void> store_imported_chat(LibraryDb& db, int64_t vod_id, const ImportedChat& chat) {
  // With 1,200 messages the sink inserts 500 twice and the last call stores the remaining 200.
  constexpr std::size_t kMessagesPerInsert = 500;
  std::vector<ChatMessage> batch;
  batch.reserve(kMessagesPerInsert);
  WQ_CHECK(chat([&](ChatMessage message) -> Result<void> {
    batch.push_back(std::move(message));
    if (batch.size() < kMessagesPerInsert) return {};
    WQ_CHECK(insert_chat_messages(db, vod_id, batch));
    // Clearing keeps the reserved capacity, so the next batch needs no new allocation.
    batch.clear();
    return {};
  }));
  // Stores what is left, which is an empty batch when the count is a multiple of 500 or there was
  // no message.
  return insert_chat_messages(db, vod_id, batch);
}

}  // namespace

// Only builds the text and doesn't check the id's shape; find_or_add_vod does that separately
// before it adds a VOD.
std::optional<std::string> vod_link(std::string_view platform, std::string_view id,
                                    const std::optional<std::string>& channel) {
  if (platform == "youtube") return "https://www.youtube.com/watch?v=" + std::string(id);
  if (platform == "twitch") return "https://www.twitch.tv/videos/" + std::string(twitch_number(id));
  if (platform == "kick" && channel)
    return "https://kick.com/" + lower_case_text(trim_white_space(*channel)) + "/videos/" + std::string(id);
  return std::nullopt;
}

// Platforms are compared exactly, so "YouTube" with capitals gets the last message.
std::string unaddable_vod_message(std::string_view platform) {
  if (platform == "kick") return "The annotations file doesn't say the Kick VOD's channel.";
  if (platform == "local") return "Add the video file first, then import its annotations.";
  return "Annotations can only add a YouTube, Twitch or Kick VOD, not one from " + std::string(platform) +
         ": add the VOD first.";
}

// Uses the id as the file writes it, without dropping a leading "v", just as find_or_add_vod does.
Result<std::optional<int64_t>> vod_of_file(LibraryDb& db, const AnnotationsFile& file) {
  return db.conn.query_int64("SELECT id FROM vods WHERE platform = ?1 AND platform_id = ?2",
                             file.source.platform, file.source.id);
}

// The returned function owns the messages and hands out copies, so it can be run more than once.
// It stops at the sink's first error and returns it.
ImportedChat imported_chat_of(std::vector<ChatMessage> messages) {
  return [messages = std::move(messages)](const ImportedChatSink& sink) -> Result<void> {
    for (const ChatMessage& message : messages) WQ_CHECK(sink(message));
    return {};
  };
}

Result<std::pair<int64_t, bool>> import_annotations(LibraryDb& db, const AnnotationsFile& file,
                                                    const std::optional<ImportedChat>& chat) {
  const Source& source = file.source;
  WQ_TRY(const auto found, find_or_add_vod(db, source));
  const auto [vod_id, created] = found;

  // A VOD may already have been added or listed again by now; the caller's rollback undoes that
  // when this refuses.
  WQ_TRY(const auto open, list_open_stretches(db, vod_id));
  if (!open.empty())
    return fail(
        "That VOD is being transcribed, or waits to be: stop that first, then import its annotations.");

  // The file's length only fills a gap; a length the VOD already has stays.
  WQ_CHECK(db.conn.run("UPDATE vods SET duration = ?2 WHERE id = ?1 AND duration IS NULL", vod_id,
                       source.duration));
  // A time that doesn't parse is skipped without an error. "2024-05-01T20:00:00.4+02:00" is stored
  // as "2024-05-01T18:00:00Z".
  if (source.recorded_at)
    if (auto started = parse_rfc3339(*source.recorded_at))
      WQ_CHECK(db.conn.run("UPDATE vods SET started_at = ?2 WHERE id = ?1 AND started_at IS NULL", vod_id,
                           format_rfc3339_utc(*started)));

  WQ_CHECK(replace_segments_with(db, vod_id, file.transcript));
  // No open stretch can be among these, as the check above refused them. The single stretch that
  // replaces them starts at 0 and has no end.
  WQ_CHECK(db.conn.run("DELETE FROM stretches WHERE vod_id = ?1", vod_id));
  WQ_CHECK(insert_done_stretch(db, vod_id, 0, std::nullopt, std::string(kImportedModel)));

  // The marks are imported onto the clip that spans the whole VOD, so it has to be found first.
  WQ_TRY(const auto whole, whole_clip_of_vod(db, vod_id));
  if (!whole) return fail("That VOD is gone.");
  WQ_CHECK(import_annotation_marks(db, *whole, vod_id, file));
  WQ_CHECK(write_vod_annotations(db, vod_id, vod_annotations_row(file)));

  // No chat leaves the VOD's chat alone, while a chat without messages still clears it and marks
  // it done.
  if (chat) {
    WQ_CHECK(clear_vod_chat(db, vod_id));
    WQ_CHECK(store_imported_chat(db, vod_id, *chat));
    WQ_CHECK(finish_vod_chat(db, vod_id));
  }
  return std::pair(vod_id, created);
}

Result<ImportedVod> store_annotations(LibraryDb& db, const ImportRequest& request) {
  // The id asked about is only checked to be present and listed; import_annotations finds its VOD
  // by the file's platform and id.
  if (request.vod_id) {
    WQ_TRY(const auto vod, get_vod(db, *request.vod_id));
    if (!vod || !vod->listed) return fail("That VOD is gone.");
  }
  const double duration = request.file.source.duration;
  // The finite test also catches NaN, for which the comparison with 0 is false.
  if (!std::isfinite(duration) || duration <= 0)
    return fail("The annotations file gives no length for its VOD.");

  // An immediate transaction takes SQLite's write lock at its start instead of at the first write.
  WQ_TRY(const auto imported, in_transaction(db.conn, sql::TransactionKind::immediate, [&] {
           return import_annotations(db, request.file, request.chat);
         }));
  WQ_CHECK(fts_optimize(db, "segments_fts"));
  if (request.chat) WQ_CHECK(fts_optimize(db, "chat_fts"));

  // Read again so that the answer holds the length and start time the import may have filled in.
  WQ_TRY(auto vod, get_vod(db, imported.first));
  if (!vod) return fail("just imported");
  return ImportedVod{std::move(*vod), imported.second};
}

nlohmann::ordered_json import_answer_json(const ImportedVod& imported) {
  nlohmann::ordered_json answer;
  answer["vod"] = vod_record_json(imported.vod);
  answer["created"] = imported.created;
  return answer;
}

}  // namespace wq
