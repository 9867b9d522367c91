#pragma once
// A VOD's standing with the file host's annotations, as the page offers
// them: the stored answer of the last check, whether the imported version is
// the host's current one, whether the transcript was made on this computer,
// and whether the host has another version than the one imported.

#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/vods/vod_record.h"

namespace wq {

struct AnnotationsOffer {
  AnnotationsState available = AnnotationsState::unknown;
  bool up_to_date = false;
  bool local_transcript = false;
  bool newer = false;
  bool operator==(const AnnotationsOffer&) const = default;
};

// Fails with the database's no-row error for an unknown VOD.
Result<AnnotationsOffer> read_annotations_offer(LibraryDb& db, int64_t vod_id);

// {"available","up_to_date","local_transcript","newer"}
nlohmann::ordered_json annotations_offer_json(const AnnotationsOffer& offer);

}  // namespace wq
