#pragma once
// A `Put` as the page writes it: {"kind": "vod", "id"}, {"kind": "range",
// "vodId", "start", "end", "title"?}, {"kind": "highlight", "vodId", "start",
// "end", "title"}, {"kind": "clip", "id"}, {"kind": "span", "clip", "from",
// "to"}. Refusals read like the argument reader's ("invalid type: …",
// "missing field `…`", "unknown variant …").

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/edits/put_into_edit.h"

namespace wq {

Result<Put> put_from_json(const nlohmann::json& value);

}  // namespace wq
