#pragma once
// Every change of a clip runs under its revision check, inside a transaction.
// The check refuses a change to a clip that is gone ("That clip is gone.") or
// that changed since the caller read it (a stale error); after the change it
// raises the clip's revision and, for a clip shown on a bar, the bar owner's,
// so a view of either taken before the change is refused afterwards.
//
// Checks nest: a change may change other clips under their own checks, and
// each raises the revisions it concerns. The caller holds the connection.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/store/transaction_scope.h"

namespace wq {

namespace revision_detail {
// The bar owner to raise with the clip (none unless the clip is shown on a
// bar), or the failure of the check.
Result<std::optional<int64_t>> check_revision(LibraryDb& db, int64_t clip_id,
                                              std::optional<int64_t> expected_revision);
Result<void> raise_revisions(LibraryDb& db, int64_t clip_id, std::optional<int64_t> bar_owner);
}  // namespace revision_detail

// Runs `change` (a callable returning a Result) under the check of `clip_id`.
// With an expected revision, a differing current one is refused as stale; with
// none, only a gone clip is refused. A failing change raises nothing.
template <typename Change>
auto with_revision_check(LibraryDb& db, int64_t clip_id, std::optional<int64_t> expected_revision,
                         Change&& change) -> std::invoke_result_t<Change> {
  using ResultType = std::invoke_result_t<Change>;
  auto bar_owner = revision_detail::check_revision(db, clip_id, expected_revision);
  if (!bar_owner) return ResultType(std::unexpected(std::move(bar_owner.error())));
  ResultType result = change();
  if (!result) return result;
  if (auto raised = revision_detail::raise_revisions(db, clip_id, *bar_owner); !raised)
    return ResultType(std::unexpected(std::move(raised.error())));
  return result;
}

// Runs a change of the clip model atomically: inside the caller's transaction
// when one is open, else in an IMMEDIATE one of its own, so the reads of the
// check and the writes see one state and no other writer slips in between.
template <typename Change>
auto in_model_transaction(LibraryDb& db, Change&& change) -> std::invoke_result_t<Change> {
  return in_transaction(db.conn, sql::TransactionKind::immediate, std::forward<Change>(change));
}

// Both of the above: the usual shape of one user action on one clip.
template <typename Change>
auto checked_change(LibraryDb& db, int64_t clip_id, std::optional<int64_t> expected_revision, Change&& change)
    -> std::invoke_result_t<Change> {
  return in_model_transaction(
      db, [&] { return with_revision_check(db, clip_id, expected_revision, std::forward<Change>(change)); });
}

// The clip's revision, or none when the clip is gone.
Result<std::optional<int64_t>> clip_revision(LibraryDb& db, int64_t clip_id);

}  // namespace wq
