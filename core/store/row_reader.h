#pragma once
// Type-checked reads of one result row. A NULL in a required column, a value
// of another storage type, or text that is not UTF-8 fails the read with a
// message naming the column, instead of being silently converted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/error.h"
#include "core/base/utf8.h"
#include "core/store/sqlite.h"

namespace wq {

class RowReader {
 public:
  explicit RowReader(const sql::Statement& statement) : statement_(statement) {}

  // The index of a named result column; fails when the row has no such column.
  Result<int> column(std::string_view name) const;

  Result<int64_t> int64(int column) const;
  Result<std::optional<int64_t>> optional_int64(int column) const;
  // An INTEGER or REAL value as a double.
  Result<double> number(int column) const;
  Result<std::optional<double>> optional_number(int column) const;
  Result<std::string> text(int column) const;
  // The same without a copy: a view into the row, valid until the statement
  // steps again or is reset.
  Result<std::string_view> text_view(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  // Text whose UTF-8 its only reader checks anyway (a line's words, which
  // parse_words_json refuses when not UTF-8): read without checking twice.
  Result<std::string> text_checked_by_reader(int column) const;

  // The same reads by column name.
  Result<int64_t> int64(std::string_view name) const { return by_name(name, &RowReader::int64); }
  Result<std::optional<int64_t>> optional_int64(std::string_view name) const {
    return by_name(name, &RowReader::optional_int64);
  }
  Result<double> number(std::string_view name) const { return by_name(name, &RowReader::number); }
  Result<std::optional<double>> optional_number(std::string_view name) const {
    return by_name(name, &RowReader::optional_number);
  }
  Result<std::string> text(std::string_view name) const { return by_name(name, &RowReader::text); }
  Result<std::optional<std::string>> optional_text(std::string_view name) const {
    return by_name(name, &RowReader::optional_text);
  }

 private:
  template <typename T>
  Result<T> by_name(std::string_view name, Result<T> (RowReader::*read)(int) const) const {
    auto index = column(name);
    if (!index) return fail(std::move(index.error()));
    return (this->*read)(*index);
  }
  Error type_error(int column, std::string_view expected) const;

  const sql::Statement& statement_;
};

// Steps the statement to its end and collects each row as `map` reads it:
// `map(const RowReader&)` answers a `Result<T>` for the current row. The
// first failure, of a step or of a read, is the answer.
template <typename Map>
auto collect_rows(sql::Statement& statement, Map&& map)
    -> Result<std::vector<typename std::invoke_result_t<Map&, const RowReader&>::value_type>> {
  using Value = typename std::invoke_result_t<Map&, const RowReader&>::value_type;
  const RowReader read(statement);
  std::vector<Value> values;
  while (true) {
    auto row = statement.step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return values;
    auto value = map(read);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
}

}  // namespace wq

// Unwraps a Result into `target` or returns its error from the enclosing
// function (whose return type is a Result).
#define WQ_TRY(target, expression)                                                 \
  auto WQ_TRY_CONCAT(wq_try_, __LINE__) = (expression);                            \
  if (!WQ_TRY_CONCAT(wq_try_, __LINE__))                                           \
    return ::std::unexpected(std::move(WQ_TRY_CONCAT(wq_try_, __LINE__).error())); \
  target = std::move(*WQ_TRY_CONCAT(wq_try_, __LINE__))
#define WQ_TRY_CONCAT_INNER(a, b) a##b
#define WQ_TRY_CONCAT(a, b) WQ_TRY_CONCAT_INNER(a, b)

// Runs a Result<void> expression and returns its error, if any.
#define WQ_CHECK(expression)                                                            \
  do {                                                                                  \
    auto wq_check_result = (expression);                                                \
    if (!wq_check_result) return ::std::unexpected(std::move(wq_check_result.error())); \
  } while (0)
