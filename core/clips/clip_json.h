#pragma once
// The JSON forms the page receives of a document reference, a bar clip and
// an edit, keys in their documented order; a number that is not finite is
// written as null.

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/clips/clip_record.h"
#include "core/clips/edit_state.h"

namespace wq {

// {"kind": "vod" | "edit", "id": …}
nlohmann::ordered_json doc_json(const Doc& doc);
// Reads that form; any other value fails with the argument reader's wording.
Result<Doc> doc_from_json(const nlohmann::json& value);
// {"codec": …, "quality": …}
nlohmann::ordered_json clip_encoding_value(const ClipEncoding& encoding);
nlohmann::ordered_json clip_record_json(const ClipRecord& clip);
nlohmann::ordered_json clip_records_json(const std::vector<ClipRecord>& clips);
nlohmann::ordered_json edit_record_json(const EditRecord& edit);

}  // namespace wq
