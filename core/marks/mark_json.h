#pragma once
// The JSON form in which a mark reaches the page, keys in their documented
// order: id, vod_id, kind, start, text, end, category, note, cast (only when
// it names someone), icon, source. The key the annotations import made a
// mark under stays in the back end.

#include <nlohmann/json.hpp>
#include <vector>

#include "core/clips/clip_rows.h"
#include "core/clips/edit_timeline.h"

namespace wq {

nlohmann::ordered_json mark_record_json(const MarkRecord& mark);
nlohmann::ordered_json mark_records_json(const std::vector<MarkRecord>& marks);
// A mark of a VOD's whole clip, on the VOD's timeline.
MarkRecord vod_mark_record(const VodMarkRow& row);

}  // namespace wq
