// Fuzzes the annotations file reader and the readers of stored annotations
// with the same bytes: nothing crashes, throws or runs out of stack, and
// every record either reader accepts writes and reads back equal.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/annotations/annotations_file.h"
#include "core/annotations/stored_annotations.h"
#include "core/base/json_text.h"
#include "fuzz/fuzz_require.h"

namespace {

template <typename List, typename Write, typename Read>
void round_trip(const List& list, Write write, Read read) {
  auto again = read(write(list));
  require(again.has_value() && *again == list);
}

void round_trip_all(const wq::VodAnnotations& stored) {
  round_trip(stored.cast, wq::cast_to_json, wq::read_stored_cast);
  round_trip(stored.activity, wq::activity_to_json, wq::read_stored_activity);
  round_trip(stored.povs, wq::povs_to_json, wq::read_stored_povs);
  round_trip(stored.contexts, wq::contexts_to_json, wq::read_stored_contexts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The reader hands the transcript's lines over as it reads the text; the
  // same bytes read whole into a tree first must come to the same file or
  // the same refusal (duplicated members and nesting included).
  const auto file = wq::parse_annotations_bytes(bytes);
  if (auto tree = wq::parse_json(bytes)) {
    const auto from_tree = wq::parse_annotations(std::move(*tree));
    require(from_tree.has_value() == file.has_value());
    if (file)
      require(*from_tree == *file);
    else
      require(from_tree.error().text() == file.error().text());
  }

  if (file) {
    require(file->format == "wrenquill-annotations" && file->version == 1);
    require(file->transcript.segments.size() <= 200'000 && file->contexts.size() <= 100);
    round_trip_all({file->cast, file->activity, file->povs, file->contexts});
    if (file->produced) {
      auto produced = wq::parse_json(wq::produced_to_json(*file->produced));
      require(produced.has_value() && *produced == *file->produced);
    }
  }

  // The same bytes as each stored text; what reads writes and reads back.
  wq::VodAnnotations stored;
  if (auto cast = wq::read_stored_cast(bytes)) stored.cast = std::move(*cast);
  if (auto activity = wq::read_stored_activity(bytes)) stored.activity = std::move(*activity);
  if (auto povs = wq::read_stored_povs(bytes)) stored.povs = std::move(*povs);
  if (auto contexts = wq::read_stored_contexts(bytes)) stored.contexts = std::move(*contexts);
  round_trip_all(stored);
  (void)wq::vod_annotations_json(stored).dump();
  return 0;
}
