#pragma once
// The page's `Put` argument record: its reader for the argument checks, and
// the checked value as the model's `Put`.

#include <nlohmann/json.hpp>

#include "core/edits/put_into_edit.h"

namespace wq {

// Registers the "Put" record reader (once is enough; again is harmless).
void register_put_record_reader();

// A value the reader accepted.
Put put_from_checked_json(const nlohmann::json& value);

}  // namespace wq
