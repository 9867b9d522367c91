/*
 * Hands row ids out of a running query through a vector pointer bound as a parameter: each row
 * pushes into the caller's vector, and the SQL result itself is just NULL.
 */
#include "core/store/rowid_list.h"

#include <new>

namespace wq {
namespace {

// sqlite3_value_pointer gives null unless this tag matches the one used at binding, so both sides
// share the constant.
constexpr const char* LIST_TYPE = "wq_rowid_list";

void append_id(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto* ids = static_cast<std::vector<int64_t>*>(sqlite3_value_pointer(arguments[1], LIST_TYPE));
  if (!ids) {
    sqlite3_result_error(context, "wq_rowid_list needs a list bound by the program", -1);
    return;
  }
  try {
    ids->push_back(sqlite3_value_int64(arguments[0]));
  } catch (const std::bad_alloc&) {
    // The exception must not unwind through SQLite's C frames.
    sqlite3_result_error_nomem(context);
  }
}

void end_list(sqlite3_context* context) {
  sqlite3_result_null(context);
}

}  // namespace

Result<void> register_rowid_list(sqlite3* db) {
  if (sqlite3_create_function_v2(db, "wq_rowid_list", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                 append_id, end_list, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  return {};
}

Result<void> bind_rowid_list(sql::Statement& statement, int index, std::vector<int64_t>& ids) {
  if (const int rc = sqlite3_bind_pointer(statement.handle(), index, &ids, LIST_TYPE, nullptr);
      rc != SQLITE_OK)
    return fail(sqlite3_errstr(rc));
  return {};
}

}  // namespace wq
