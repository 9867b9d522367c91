#pragma once
// The SQL aggregate wq_rowid_list(id, list): appends each row's id, in the
// order the rows come, to a list of the caller's bound as `list`. Reading
// hundreds of thousands of ids from the full-text index that way spares
// the engine a step back to the caller and a column read per row, about a
// sixth of such a read.
//
// Every connection registers it when opened (sql::Connection::open). The
// list is bound through SQLite's pointer interface, which SQL text cannot
// forge: called without one bound, the aggregate fails.

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/store/sqlite.h"

namespace wq {

Result<void> register_rowid_list(sqlite3* db);

// Binds `ids` as parameter `index` of a statement that calls
// wq_rowid_list; it must outlive the statement's run.
Result<void> bind_rowid_list(sql::Statement& statement, int index, std::vector<int64_t>& ids);

}  // namespace wq
