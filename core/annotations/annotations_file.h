#pragma once
// Reading an annotations file ("wrenquill-annotations", version 1): one JSON
// document describing a VOD for import. Checks run in a fixed order and the
// first failure is the one sentence the user sees:
//   1. the format tag, 2. the version ("This isn't a Wrenquill annotations
//   file: {}."), 3. the sizes of the lists, 4. the sizes inside their
//   elements, 5. the length of every text ("This annotations file is too
//   big: {}."), 6. the members, in ascending byte order of their names,
//   into typed records ("This isn't a Wrenquill annotations file: {}.").
// Steps 1 to 5 look at the value tree before any record exists, so an
// oversized file is refused before it costs more than its tree. The
// transcript's lines, the bulk of a long VOD's file, are the one part that
// no tree holds whole: the text's reader hands them over one at a time,
// what steps 3 to 5 ask of them is noted, and each is read into its record
// at once (a line that doesn't read is kept for step 6 to meet in its turn),
// so a file costs its records and not the tree of its words.
//
// Pure functions: no state, no lock; callers run them on their own thread.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "core/annotations/annotation_records.h"
#include "core/base/error.h"

namespace wq {

inline constexpr std::string_view kAnnotationsFormat = "wrenquill-annotations";
inline constexpr std::uint32_t kAnnotationsVersion = 1;

// The caps of step 3: a list at a JSON pointer, its most elements, and the
// noun of its refusal ("it has more than 2,000 chapters").
struct ListCap {
  std::string_view pointer;
  std::size_t most;
  std::string_view noun;
};
inline constexpr ListCap kListCaps[] = {
    {"/transcript/segments", 200'000, "lines"},
    {"/chapters", 2'000, "chapters"},
    {"/highlights", 5'000, "highlights"},
    {"/cast", 1'000, "people in its cast"},
    {"/activity", 10'000, "stretches of activity"},
    {"/povs", 1'000, "other points of view"},
    {"/contexts", 100, "contexts"},
};
// The caps of step 4.
inline constexpr std::size_t kMostWordsInLine = 2'000;
inline constexpr std::size_t kMostPeopleInHighlight = 100;
inline constexpr std::size_t kMostAliases = 100;

// The file's bytes through the bounded JSON reader, then `parse_annotations`.
// Bytes that aren't one JSON document (a byte-order mark, anything after the
// value, nesting deeper than 127 levels included) are refused with "This
// isn't a Wrenquill annotations file: it isn't JSON."; bytes whose value
// tree would take more than its budget are refused as too big, as soon as
// the reading gets there.
Result<AnnotationsFile> parse_annotations_bytes(std::string_view bytes);

// Checks and reads a value tree, which it takes over.
Result<AnnotationsFile> parse_annotations(nlohmann::json value);

// The member readers of this level; each consumes the value it reads.
Result<Source> read_source(nlohmann::json& value);
Result<Transcript> read_transcript(nlohmann::json& value);
Result<std::vector<AnnotatedSegment>> read_segments(nlohmann::json& value);
Result<std::vector<Word>> read_words(nlohmann::json& value);
// null gives none; anything else is kept as it is.
std::optional<nlohmann::json> read_produced(nlohmann::json& value);
// The context tags: of an array, each string that passes the id rule once
// trimmed, first occurrence only; anything else gives the empty list.
std::vector<std::string> read_contexts(const nlohmann::json& value);

}  // namespace wq
