/*
 * Reads columns of the statement's current row, asking SQLite for the stored type before fetching,
 * because the sqlite3_column_* calls quietly convert a value of another type. A mismatch becomes
 * an error built by type_error, which gives the type found, the column and the type wanted. The
 * optional readers test for NULL first and hand everything else to their required counterparts, so
 * both accept the same values. Nothing here steps the statement: the caller must already have it
 * on a row.
 */
#include "core/store/row_reader.h"

namespace wq {
namespace {

std::string_view storage_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      // SQLITE_NULL lands here, the one storage type without a case of its own.
      return "Null";
  }
}

}  // namespace

// Compares names exactly, case included, and the first match wins when two result columns share a
// name.
Result<int> RowReader::column(std::string_view name) const {
  const int count = sqlite3_column_count(statement_.handle());
  for (int i = 0; i < count; ++i) {
    const char* column_name = sqlite3_column_name(statement_.handle(), i);
    if (column_name && name == column_name) return i;
  }
  return fail("Invalid column name: " + std::string(name));
}

Error RowReader::type_error(int column, std::string_view expected) const {
  const char* name = sqlite3_column_name(statement_.handle(), column);
  return Error("Invalid column type " +
               std::string(storage_type_name(sqlite3_column_type(statement_.handle(), column))) +
               " at index: " + std::to_string(column) + ", name: " + (name ? name : "") + " (expected " +
               std::string(expected) + ")");
}

Result<int64_t> RowReader::int64(int column) const {
  if (sqlite3_column_type(statement_.handle(), column) != SQLITE_INTEGER)
    return fail(type_error(column, "integer"));
  return sqlite3_column_int64(statement_.handle(), column);
}

Result<std::optional<int64_t>> RowReader::optional_int64(int column) const {
  // NULL has to be caught before int64 sees it, which would report it as a type error.
  if (sqlite3_column_type(statement_.handle(), column) == SQLITE_NULL) return std::optional<int64_t>();
  auto value = int64(column);
  if (!value) return fail(std::move(value.error()));
  return std::optional<int64_t>(*value);
}

Result<double> RowReader::number(int column) const {
  const int type = sqlite3_column_type(statement_.handle(), column);
  // An integer beyond 2^53 in magnitude may be rounded here, since a double holds 53 bits of
  // precision.
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(statement_.handle(), column));
  if (type == SQLITE_FLOAT) return sqlite3_column_double(statement_.handle(), column);
  return fail(type_error(column, "number"));
}

Result<std::optional<double>> RowReader::optional_number(int column) const {
  if (sqlite3_column_type(statement_.handle(), column) == SQLITE_NULL) return std::optional<double>();
  auto value = number(column);
  if (!value) return fail(std::move(value.error()));
  return std::optional<double>(*value);
}

Result<std::string> RowReader::text(int column) const {
  // The copy lets the result outlive the row, which the view does not.
  WQ_TRY(const std::string_view value, text_view(column));
  return std::string(value);
}

Result<std::string_view> RowReader::text_view(int column) const {
  if (sqlite3_column_type(statement_.handle(), column) != SQLITE_TEXT)
    return fail(type_error(column, "text"));
  // The text is fetched before its size, as sqlite3_column_text may convert the value to UTF-8 and
  // the byte count must be of that form. Using the count keeps text after an embedded NUL.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_.handle(), column));
  const int size = sqlite3_column_bytes(statement_.handle(), column);
  std::string_view value(data ? data : "", static_cast<size_t>(size));
  if (!is_valid_utf8(value)) {
    const char* name = sqlite3_column_name(statement_.handle(), column);
    return fail("invalid UTF-8 in column " + std::string(name ? name : ""));
  }
  return value;
}

Result<std::string> RowReader::text_checked_by_reader(int column) const {
  if (sqlite3_column_type(statement_.handle(), column) != SQLITE_TEXT)
    return fail(type_error(column, "text"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_.handle(), column));
  const int size = sqlite3_column_bytes(statement_.handle(), column);
  return std::string(data ? data : "", static_cast<size_t>(size));
}

Result<std::optional<std::string>> RowReader::optional_text(int column) const {
  if (sqlite3_column_type(statement_.handle(), column) == SQLITE_NULL) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return fail(std::move(value.error()));
  return std::optional<std::string>(std::move(*value));
}

}  // namespace wq
