/*
 * Builds the text of an INSERT that carries many rows, with numbered parameters that the caller
 * binds row by row.
 */
#include "core/store/many_row_insert.h"

namespace wq {

// At least one row is required for valid SQL, since zero rows leave the text ending after VALUES;
// insert_many_rows returns before asking for none. Values times rows must also stay within
// SQLite's parameter limit: 3 values in 256 rows take 768 parameters.
std::string many_row_insert_sql(std::string_view head, int values, std::size_t rows) {
  std::string sql(head);
  sql += " VALUES ";
  // Runs on across rows and never restarts, so with 3 values the row at index 1 starts at ?4, the
  // same 1 + row * values that insert_many_rows passes as first.
  int index = 0;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row ? ", (" : "(";
    for (int value = 0; value < values; ++value) {
      sql += value ? ", ?" : "?";
      sql += std::to_string(++index);
    }
    sql += ')';
  }
  return sql;
}

}  // namespace wq
