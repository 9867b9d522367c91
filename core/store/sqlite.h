#pragma once
// A small RAII layer over the SQLite C API, used by every part of the library
// store. Errors come back as wq::Error whose message is the engine's own
// (sqlite3_errmsg), so callers only add their context phrase.
//
//   auto conn = sql::Connection::open(path, sql::OpenMode::read_write_create);
//   auto tx = sql::Transaction::begin(*conn, sql::TransactionKind::immediate);
//   conn->run("UPDATE vods SET note = ?2 WHERE id = ?1", id, note);
//   auto stmt = conn->prepare("SELECT id, title FROM vods");
//   for (;;) {
//     auto row = stmt->step();
//     if (!row) return fail(std::move(row.error()));
//     if (!*row) break;
//     stmt->column_int64(0); ...
//   }
//   tx->commit();
//
// Threading: a Connection and its statements are used by one thread at a time
// (the connection is opened without SQLite's own mutex); share it behind a lock.
// Ownership: a Statement must not outlive the Connection it came from. Moving a
// Connection keeps its statements valid.

#include <sqlite3.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace wq::sql {

enum class OpenMode {
  // Read-write, created when missing, URI names allowed, no per-connection mutex.
  read_write_create,
  // Read-only; the file must exist.
  read_only,
};

enum class TransactionKind { deferred, immediate };

class Connection;
namespace detail {
struct StatementCache;
}

// A prepared statement. Parameters are numbered from 1 (?1, ?2, ...), columns
// from 0. A statement taken from the connection's cache goes back to it, reset
// and unbound, when destroyed.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::nullptr_t);
  Result<void> bind(int index, std::int64_t value);
  // Any other integer (bool binds 0 or 1); unsigned values beyond the signed
  // 64-bit range are refused rather than wrapped.
  template <std::integral T>
  Result<void> bind(int index, T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max()))
        return fail("integer too large to store");
    }
    return bind(index, static_cast<std::int64_t>(value));
  }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  // Binds the bytes as a BLOB.
  Result<void> bind_blob(int index, const void* data, std::size_t size);
  // An empty optional binds NULL.
  template <typename T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }

  // Binds the values to ?1, ?2, ... in order.
  template <typename... Args>
  Result<void> bind_all(const Args&... args) {
    int index = 0;
    Result<void> result;
    ((result ? void(result = bind(++index, args)) : void()), ...);
    return result;
  }

  // Advances to the next row: true when a row is there, false when done.
  Result<bool> step();
  // Steps until done, ignoring rows.
  Result<void> run();
  // Makes the statement ready to run again; bindings stay.
  void reset();
  void clear_bindings();

  int column_count() const;
  std::string column_name(int column) const;
  bool column_is_null(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  // The column as UTF-8 text ("" for NULL).
  std::string column_text(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  std::optional<std::int64_t> column_optional_int64(int column) const;
  std::optional<double> column_optional_double(int column) const;
  std::vector<unsigned char> column_blob(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, detail::StatementCache* cache) : stmt_(stmt), cache_(cache) {}
  Error error() const;
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  // Set for statements from the cache: where to give the statement back.
  detail::StatementCache* cache_ = nullptr;
};

// One SQLite connection. Closing it (destruction) rolls back a transaction that
// is still open.
class Connection {
 public:
  // Number of prepared statements kept by prepare_cached.
  static constexpr std::size_t statement_cache_size = 16;

  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection();
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  Result<void> set_busy_timeout(std::chrono::milliseconds timeout);

  // Runs one or more statements separated by ";" (no parameters, rows ignored).
  Result<void> execute(std::string_view sql);

  // A fresh statement, finalized when destroyed.
  Result<Statement> prepare(std::string_view sql);
  // A statement from the connection's cache of recent statements (prepared on
  // first use); for statements a caller runs again and again.
  Result<Statement> prepare_cached(std::string_view sql);

  // Prepares (cached), binds the values to ?1, ?2, ... and runs to the end.
  template <typename... Args>
  Result<void> run(std::string_view sql, const Args&... args) {
    auto stmt = prepare_cached(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto bound = stmt->bind_all(args...); !bound) return bound;
    return stmt->run();
  }

  // The first column of the first row as an integer; none when there is no row
  // or the value is NULL.
  template <typename... Args>
  Result<std::optional<std::int64_t>> query_int64(std::string_view sql, const Args&... args) {
    auto stmt = prepare_cached(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto bound = stmt->bind_all(args...); !bound) return fail(std::move(bound.error()));
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<std::int64_t>();
    return stmt->column_optional_int64(0);
  }

  // The first column of the first row as text; none when no row or NULL.
  template <typename... Args>
  Result<std::optional<std::string>> query_text(std::string_view sql, const Args&... args) {
    auto stmt = prepare_cached(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto bound = stmt->bind_all(args...); !bound) return fail(std::move(bound.error()));
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return std::optional<std::string>();
    return stmt->column_optional_text(0);
  }

  // A number worked out from the database's content (such as how many lines
  // hold a word), kept under `key` while that content stays as it is: a
  // change this connection makes, a commit by another, or a change of the
  // schema forgets every kept number. None when none is kept.
  Result<std::optional<std::int64_t>> kept_number(const std::string& key);
  // Keeps `value` under `key`, for the content read since kept_number.
  void keep_number(std::string key, std::int64_t value);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Whether a transaction is open (not in autocommit mode).
  bool in_transaction() const;
  // The engine's result code and message of the last failed call.
  int last_error_code() const;
  Error last_error() const;

  sqlite3* handle() const;
  explicit operator bool() const { return state_ != nullptr; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A transaction that rolls back when destroyed uncommitted.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn, TransactionKind kind = TransactionKind::deferred);

  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();
  // Rolls back now; errors are ignored (the connection rolls back at worst on close).
  void rollback();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_ = nullptr;
};

}  // namespace wq::sql
