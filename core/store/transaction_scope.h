#pragma once
// Runs a step atomically: inside the caller's transaction when one is open
// (committing or rolling back is then the caller's), else inside one of its
// own that commits on success and rolls back on any failure, COMMIT included.

#include <type_traits>
#include <utility>

#include "core/store/sqlite.h"

namespace wq {

template <typename Step>
auto in_transaction(sql::Connection& conn, sql::TransactionKind kind, Step&& step)
    -> std::invoke_result_t<Step> {
  using ResultType = std::invoke_result_t<Step>;
  if (conn.in_transaction()) return step();
  auto transaction = sql::Transaction::begin(conn, kind);
  if (!transaction) return ResultType(std::unexpected(std::move(transaction.error())));
  ResultType result = step();
  if (!result) return result;  // the transaction rolls back when it goes out of scope
  if (auto committed = transaction->commit(); !committed)
    return ResultType(std::unexpected(std::move(committed.error())));
  return result;
}

}  // namespace wq
