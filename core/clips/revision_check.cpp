/*
 * Reads a clip's revision before a change and raises it afterwards, with the header's templates
 * running the change in between. The bar owner found by the check is handed on to the raise, so
 * the bar read before the change is the one raised, even if the change itself hides the clip.
 */
#include "core/clips/revision_check.h"

#include "core/clips/stale.h"
#include "core/store/row_reader.h"

namespace wq::revision_detail {

Result<std::optional<int64_t>> check_revision(LibraryDb& db, int64_t clip_id,
                                              std::optional<int64_t> expected_revision) {
  // A hidden clip yields NULL here even when bar_of is set, so its owner's revision stays as it
  // is.
  auto statement =
      db.conn.prepare_cached("SELECT revision, CASE WHEN shown THEN bar_of END FROM clips WHERE id = ?1");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(clip_id));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  // A step that succeeds without a row means that no clip has this id.
  if (!*row) return fail("That clip is gone.");
  const RowReader read(*statement);
  WQ_TRY(const int64_t revision, read.int64(0));
  WQ_TRY(const auto bar_owner, read.optional_int64(1));
  if (expected_revision && *expected_revision != revision)
    return std::unexpected(stale_error(clip_id, *expected_revision, revision));
  return bar_owner;
}

Result<void> raise_revisions(LibraryDb& db, int64_t clip_id, std::optional<int64_t> bar_owner) {
  constexpr std::string_view raise = "UPDATE clips SET revision = revision + 1 WHERE id = ?1";
  WQ_CHECK(db.conn.run(raise, clip_id));
  if (bar_owner) WQ_CHECK(db.conn.run(raise, *bar_owner));
  return {};
}

}  // namespace wq::revision_detail

namespace wq {

Result<std::optional<int64_t>> clip_revision(LibraryDb& db, int64_t clip_id) {
  return db.conn.query_int64("SELECT revision FROM clips WHERE id = ?1", clip_id);
}

}  // namespace wq
