#include "core/store/sqlite.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "core/store/fold_tokenizer.h"
#include "core/store/rowid_list.h"
#include "core/store/segment_edges.h"

namespace wq::sql {

namespace detail {

// Idle prepared statements of one connection, most recently used first.
struct StatementCache {
  std::list<sqlite3_stmt*> idle;

  sqlite3_stmt* take(std::string_view sql) {
    for (auto it = idle.begin(); it != idle.end(); ++it) {
      const char* text = sqlite3_sql(*it);
      if (text && sql == text) {
        sqlite3_stmt* stmt = *it;
        idle.erase(it);
        return stmt;
      }
    }
    return nullptr;
  }

  void give_back(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    idle.push_front(stmt);
    while (idle.size() > Connection::statement_cache_size) {
      sqlite3_finalize(idle.back());
      idle.pop_back();
    }
  }

  ~StatementCache() {
    for (sqlite3_stmt* stmt : idle) sqlite3_finalize(stmt);
  }
};

}  // namespace detail

namespace {

// What may follow the one statement a prepare takes: blanks and semicolons.
// Anything else would be silently ignored by the engine, so it is refused.
bool only_separators(std::string_view tail) {
  return tail.find_first_not_of(" \t\r\n;") == std::string_view::npos;
}

Error engine_error(sqlite3* db) {
  if (!db) return Error("out of memory");
  return Error(sqlite3_errmsg(db));
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), cache_(std::exchange(other.cache_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_ = std::exchange(other.cache_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (!stmt_) return;
  if (cache_) {
    cache_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_ = nullptr;
}

Error Statement::error() const {
  return engine_error(sqlite3_db_handle(stmt_));
}

namespace {
Result<void> bound(int rc, const Statement& stmt) {
  if (rc == SQLITE_OK) return {};
  if (rc == SQLITE_RANGE) return fail("bind parameter out of range");
  return fail(Error(sqlite3_errmsg(sqlite3_db_handle(stmt.handle()))));
}
}  // namespace

Result<void> Statement::bind(int index, std::nullptr_t) {
  return bound(sqlite3_bind_null(stmt_, index), *this);
}

Result<void> Statement::bind(int index, std::int64_t value) {
  return bound(sqlite3_bind_int64(stmt_, index, value), *this);
}

Result<void> Statement::bind(int index, double value) {
  return bound(sqlite3_bind_double(stmt_, index, value), *this);
}

Result<void> Statement::bind(int index, std::string_view text) {
  // SQLite binds a null pointer as NULL, and an empty string_view may carry
  // one: an empty text is still a text.
  const char* data = text.data() ? text.data() : "";
  return bound(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), *this);
}

Result<void> Statement::bind_blob(int index, const void* data, std::size_t size) {
  // A null pointer would bind NULL; an empty blob is still a blob.
  static const char empty = 0;
  return bound(sqlite3_bind_blob64(stmt_, index, size ? data : &empty, size, SQLITE_TRANSIENT), *this);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error err = error();
  // A failed step leaves the statement needing a reset before reuse.
  sqlite3_reset(stmt_);
  return fail(std::move(err));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
}
void Statement::clear_bindings() {
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

bool Statement::column_is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::column_int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::column_double(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_int64(column);
}

std::optional<double> Statement::column_optional_double(int column) const {
  if (column_is_null(column)) return std::nullopt;
  return column_double(column);
}

std::vector<unsigned char> Statement::column_blob(int column) const {
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
  if (!data) return {};
  return std::vector<unsigned char>(data, data + sqlite3_column_bytes(stmt_, column));
}

// ---- Connection ----

namespace {
// Closes the connection; close_v2 also copes with a statement a caller still holds.
struct DbHandle {
  sqlite3* db = nullptr;
  ~DbHandle() {
    if (db) sqlite3_close_v2(db);
  }
};
}  // namespace

// Members are destroyed in reverse order: cached statements are finalized
// before the connection closes.
struct Connection::State {
  DbHandle handle;
  detail::StatementCache cache;
  // kept_number's numbers, and the content they were worked out from: the
  // data version (others' commits), the schema version and the rows this
  // connection changed, rolled back or not.
  std::unordered_map<std::string, std::int64_t> kept;
  std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> kept_for;
};

Connection::Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  // Every connection is used by one thread at a time, under the lock its
  // owner keeps, so SQLite's own lock of the connection is left out: it is
  // taken and let go at each step and each column read, a sixth of the work
  // of reading hundreds of thousands of ids from the full-text index.
  int flags = mode == OpenMode::read_only
                  ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                  : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  auto state = std::make_unique<State>();
  int rc = sqlite3_open_v2(path.c_str(), &state->handle.db, flags, nullptr);
  if (rc != SQLITE_OK) return fail(engine_error(state->handle.db));
  sqlite3_extended_result_codes(state->handle.db, 1);
  if (auto registered = register_fold_tokenizer(state->handle.db); !registered)
    return fail(std::move(registered.error()));
  if (auto registered = register_segment_edge_functions(state->handle.db); !registered)
    return fail(std::move(registered.error()));
  if (auto registered = register_rowid_list(state->handle.db); !registered)
    return fail(std::move(registered.error()));
  Connection conn;
  conn.state_ = std::move(state);
  return conn;
}

Result<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  if (sqlite3_busy_timeout(state_->handle.db, static_cast<int>(timeout.count())) != SQLITE_OK)
    return fail(last_error());
  return {};
}

Result<void> Connection::execute(std::string_view sql) {
  // sqlite3_exec wants a terminated string.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(state_->handle.db, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error err(message ? message : sqlite3_errstr(rc));
  sqlite3_free(message);
  return fail(std::move(err));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(state_->handle.db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return fail(last_error());
  if (!stmt) return fail("empty statement");
  Statement prepared(stmt, nullptr);
  if (!only_separators(std::string_view(tail, sql.data() + sql.size() - tail)))
    return fail("more than one statement given to prepare");
  return prepared;
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  if (sqlite3_stmt* stmt = state_->cache.take(sql)) return Statement(stmt, &state_->cache);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(state_->handle.db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return fail(last_error());
  if (!stmt) return fail("empty statement");
  if (!only_separators(std::string_view(tail, sql.data() + sql.size() - tail))) {
    sqlite3_finalize(stmt);
    return fail("more than one statement given to prepare");
  }
  return Statement(stmt, &state_->cache);
}

Result<std::optional<std::int64_t>> Connection::kept_number(const std::string& key) {
  auto versions = prepare_cached(
      "SELECT (SELECT data_version FROM pragma_data_version), (SELECT schema_version FROM "
      "pragma_schema_version)");
  if (!versions) return fail(std::move(versions.error()));
  auto row = versions->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail("no data version");
  const std::tuple content(versions->column_int64(0), versions->column_int64(1),
                           static_cast<std::int64_t>(sqlite3_total_changes64(state_->handle.db)));
  if (state_->kept_for != content) {
    state_->kept.clear();
    state_->kept_for = content;
    return std::optional<std::int64_t>();
  }
  const auto found = state_->kept.find(key);
  if (found == state_->kept.end()) return std::optional<std::int64_t>();
  return std::optional(found->second);
}

void Connection::keep_number(std::string key, std::int64_t value) {
  // Kept numbers are few per search; a library searched for long without a
  // change starts again rather than growing without bound.
  constexpr std::size_t most_kept = 4096;
  if (state_->kept.size() >= most_kept) state_->kept.clear();
  state_->kept.insert_or_assign(std::move(key), value);
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(state_->handle.db);
}
std::int64_t Connection::changes() const {
  return sqlite3_changes64(state_->handle.db);
}
bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(state_->handle.db) == 0;
}
int Connection::last_error_code() const {
  return sqlite3_extended_errcode(state_->handle.db);
}
Error Connection::last_error() const {
  return engine_error(state_->handle.db);
}
sqlite3* Connection::handle() const {
  return state_ ? state_->handle.db : nullptr;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(Connection& conn, TransactionKind kind) {
  auto begun = conn.execute(kind == TransactionKind::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!begun) return fail(std::move(begun.error()));
  return Transaction(&conn);
}

Result<void> Transaction::commit() {
  if (!conn_) return fail("the transaction has already ended");
  auto done = conn_->execute("COMMIT");
  // A failed COMMIT (busy) leaves the transaction open; the destructor rolls it back.
  if (done) conn_ = nullptr;
  return done;
}

void Transaction::rollback() {
  if (!conn_) return;
  if (conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
  conn_ = nullptr;
}

Transaction::~Transaction() {
  rollback();
}

}  // namespace wq::sql
