/*
 * Works out how a stored VOD stands against the file host's annotations from one SQL query,
 * without a network request, and turns the result into JSON. The reader moves three nullable text
 * columns and one computed flag into the struct, and the JSON function works from that struct
 * alone.
 */
#include "core/annotations_import/annotations_offer.h"

#include "core/annotations_import/annotations_import.h"
#include "core/base/enum_names.h"
#include "core/net/etag.h"
#include "core/store/row_reader.h"

namespace wq {

Result<AnnotationsOffer> read_annotations_offer(LibraryDb& db, int64_t vod_id) {
  // `IS NOT` compares NULL as a value, so a stretch with a NULL model counts as made here; with
  // `<>` that row would drop out.
  WQ_TRY(auto statement,
         db.conn.prepare_cached("SELECT annotations, annotations_version, annotations_imported,\n"
                                "EXISTS (SELECT 1 FROM segments WHERE vod_id = ?1)\n"
                                "AND EXISTS (SELECT 1 FROM stretches WHERE vod_id = ?1 AND model IS NOT ?2)\n"
                                "FROM vods WHERE id = ?1"));
  WQ_CHECK(statement.bind_all(vod_id, kImportedModel));
  WQ_TRY(const bool found, statement.step());
  if (!found) return fail("That VOD is gone.");
  const RowReader row(statement);
  WQ_TRY(const auto state, row.optional_text(0));
  WQ_TRY(const auto version, row.optional_text(1));
  WQ_TRY(const auto imported, row.optional_text(2));
  WQ_TRY(const int64_t local, row.int64(3));
  AnnotationsOffer offer;
  if (state)
    offer.available = parse_enum(annotations_state_names, *state).value_or(AnnotationsState::unknown);
  offer.local_transcript = local != 0;
  // With either version missing, both flags below stay false. A local transcript blocks
  // `up_to_date` but not `newer`.
  const bool both = version && imported;
  offer.up_to_date = both && same_etag(*version, *imported) && !offer.local_transcript;
  offer.newer = both && !same_etag(*version, *imported);
  return offer;
}

nlohmann::ordered_json annotations_offer_json(const AnnotationsOffer& offer) {
  nlohmann::ordered_json json;
  json["available"] = annotations_state_name(offer.available);
  json["up_to_date"] = offer.up_to_date;
  json["local_transcript"] = offer.local_transcript;
  json["newer"] = offer.newer;
  return json;
}

}  // namespace wq
