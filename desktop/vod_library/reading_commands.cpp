/*
 * Answers four page commands from the library: a VOD's transcript lines, captions built from its
 * words, the library order, and a rewrite of that order. The three reads go through db_blocking
 * and turn rows into JSON; the rewrite parses its items first and then writes under the library
 * mutex. A failed step comes back as the command's error.
 */
#include "desktop/vod_library/reading_commands.h"

#include <limits>
#include <mutex>

#include "core/clips/edit_timeline.h"
#include "core/clips/library_order.h"
#include "core/edits/captions.h"
#include "core/vods/stretch_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/commands/registry.h"

namespace wq {

namespace {

// ordered_json keeps the keys as inserted, so the text reads start, end, text, speaker; plain json
// would sort them. An unset speaker leaves its key out, while an empty one is still written.
nlohmann::ordered_json transcript_json(const std::vector<SegmentLine>& lines) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SegmentLine& line : lines) {
    nlohmann::ordered_json item;
    item["start"] = line.start;
    item["end"] = line.end;
    item["text"] = line.text;
    if (line.speaker) item["speaker"] = *line.speaker;
    list.push_back(std::move(item));
  }
  return list;
}

Result<Answer> transcript(CommandContext& context) {
  const int64_t vod_id = context.args().get<int64_t>("vodId");
  const auto from = context.args().optional<double>("from");
  // Without `from` every line is read, whatever `to` says.
  const auto to = from ? context.args().optional<double>("to") : std::nullopt;
  auto lines = db_blocking(context, [&](LibraryDb& db) {
    // lowest() is the most negative double, so no line falls below it; min() would be the smallest
    // positive one.
    return read_transcript_lines(db, vod_id, from.value_or(std::numeric_limits<double>::lowest()), to);
  });
  if (!lines) return fail(std::move(lines.error()));
  return Answer::of(transcript_json(*lines));
}

Result<Answer> captions(CommandContext& context) {
  const int64_t vod_id = context.args().get<int64_t>("vodId");
  auto made = db_blocking(context, [&](LibraryDb& db) -> Result<std::vector<Caption>> {
    auto segments = vod_segment_words(db, vod_id);
    if (!segments) return fail(std::move(segments.error()));
    return caption_lines(*segments);
  });
  if (!made) return fail(std::move(made.error()));
  return Answer::of(captions_json(*made));
}

Result<Answer> read_library_order(CommandContext& context) {
  auto order = db_blocking(context, [](LibraryDb& db) { return library_order(db); });
  if (!order) return fail(std::move(order.error()));
  return Answer::of(library_items_json(*order));
}

Result<Answer> reorder_library(CommandContext& context) {
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  // Parsing is finished before the lock is taken, so one bad item refuses the whole call with
  // nothing stored.
  std::vector<LibraryItem> items;
  for (const nlohmann::json& value : context.args().json("items")) {
    auto item = library_item_from_json(value);
    if (!item) return fail(std::move(item.error()));
    items.push_back(*item);
  }
  std::lock_guard lock((*core)->library.mutex);
  auto stored = set_library_positions((*core)->library.value, items);
  if (!stored) return fail(std::move(stored.error()));
  return Answer::null();
}

}  // namespace

void register_reading_commands(CommandRegistry& registry) {
  // Shares its parser with reorder_library, so both accept the same items. nullopt means the item
  // is valid; a string says why it isn't.
  register_record_reader("LibraryItem", [](const nlohmann::json& value) -> std::optional<std::string> {
    auto item = library_item_from_json(value);
    if (item) return std::nullopt;
    return item.error().text();
  });
  registry.add("transcript", transcript);
  registry.add("captions", captions);
  registry.add("library_order", read_library_order);
  registry.add("reorder_library", reorder_library);
}

}  // namespace wq
