#pragma once
// Inserts rows many to a statement ("INSERT … VALUES (…), (…), …").
//
// SQLite opens a savepoint for each statement that writes through a trigger,
// and an FTS5 index writes its pending terms out at every savepoint, so
// inserting one row a statement into a table whose trigger feeds a
// full-text index leaves one small index segment per row, and merging those
// is most of the cost. The rows, their order and their ids are as one
// statement per row would store them; the first failure stops the insert.
//
//   insert_many_rows(conn, "INSERT INTO chat (vod_id, time, text)", 3, messages.size(),
//                    [&](sql::Statement& statement, int first, size_t row) {
//                      const ChatMessage& m = messages[row];
//                      return bind_values_from(statement, first, vod_id, m.time, m.text);
//                    });

#include <cstddef>
#include <string>
#include <string_view>

#include "core/store/sqlite.h"

namespace wq {

// Rows a full statement carries.
inline constexpr std::size_t kRowsPerInsert = 256;

// Binds the values to ?first, ?first+1, ... in order.
template <typename... Values>
Result<void> bind_values_from(sql::Statement& statement, int first, const Values&... values) {
  int index = first - 1;
  Result<void> result;
  ((result ? void(result = statement.bind(++index, values)) : void()), ...);
  return result;
}

// "<head> VALUES (?1, …, ?n), (?n+1, …), …" for `rows` rows of `values` values.
std::string many_row_insert_sql(std::string_view head, int values, std::size_t rows);

// Runs `head` ("INSERT INTO table (columns)") for rows 0 to `count` - 1;
// `bind_row(statement, first, row)` binds the row's `values` values from
// ?first on.
template <typename BindRow>
Result<void> insert_many_rows(sql::Connection& conn, std::string_view head, int values, std::size_t count,
                              BindRow&& bind_row) {
  const auto run = [&](sql::Statement& statement, std::size_t from, std::size_t rows) -> Result<void> {
    for (std::size_t row = 0; row < rows; ++row)
      if (auto bound = bind_row(statement, 1 + static_cast<int>(row) * values, from + row); !bound)
        return bound;
    return statement.run();
  };
  const std::size_t whole = count - count % kRowsPerInsert;
  if (whole > 0) {
    auto statement = conn.prepare_cached(many_row_insert_sql(head, values, kRowsPerInsert));
    if (!statement) return fail(std::move(statement.error()));
    for (std::size_t from = 0; from < whole; from += kRowsPerInsert) {
      statement->reset();
      if (auto done = run(*statement, from, kRowsPerInsert); !done) return done;
    }
  }
  if (whole == count) return {};
  auto statement = conn.prepare(many_row_insert_sql(head, values, count - whole));
  if (!statement) return fail(std::move(statement.error()));
  return run(*statement, whole, count - whole);
}

}  // namespace wq
