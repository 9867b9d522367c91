/*
 * Runs the SQLite layer against real database files in temporary folders and checks what callers
 * rely on: binding and reading values, error texts, statement reuse, rollback, and the removal of
 * deleted search terms. Steps that later lines depend on use ASSERT, so a failure ends the test
 * before an empty result is read. Each folder is declared before its connection, so the connection
 * is destroyed first. The last test also reads the raw bytes of the file, because a query can't
 * show what is left behind in its pages.
 */
#include "core/store/sqlite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/store/testing/temp_library.h"

namespace wq::sql {
namespace {

namespace fs = std::filesystem;

// A Connection can be moved but not copied, so it is moved out of the Result.
Connection open_file(const fs::path& path) {
  auto conn = Connection::open(path, OpenMode::read_write_create);
  EXPECT_TRUE(conn) << conn.error().text();
  return std::move(*conn);
}

TEST(SqliteTest, BindsStepsAndReadsColumns) {
  wq::testing::TempFolder dir;
  Connection conn = open_file(dir.path() / "a.sqlite");
  ASSERT_TRUE(conn.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB)"));
  std::optional<std::string> none;
  ASSERT_TRUE(conn.run("INSERT INTO t (i, r, s, b) VALUES (?1, ?2, ?3, NULL)", std::int64_t{-7}, 2.5,
                       std::string_view("h\xC3\xA9")));
  EXPECT_EQ(conn.last_insert_rowid(), 1);
  // An empty optional binds NULL whatever the column's type, so one text optional serves the
  // integer and real columns too.
  ASSERT_TRUE(conn.run("INSERT INTO t (i, r, s) VALUES (?1, ?2, ?3)", none, none, none));
  // Counts the last INSERT alone: 1, though the table now holds two rows.
  EXPECT_EQ(conn.changes(), 1);

  auto stmt = conn.prepare("SELECT i, r, s, b FROM t ORDER BY id");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->column_count(), 4);
  EXPECT_EQ(stmt->column_name(2), "s");
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_int64(0), -7);
  EXPECT_EQ(stmt->column_double(1), 2.5);
  EXPECT_EQ(stmt->column_text(2), "h\xC3\xA9");
  EXPECT_TRUE(stmt->column_is_null(3));
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_optional_int64(0), std::nullopt);
  EXPECT_EQ(stmt->column_optional_double(1), std::nullopt);
  EXPECT_EQ(stmt->column_optional_text(2), std::nullopt);
  // False here means the rows are used up; a failed step would give an error instead.
  EXPECT_FALSE(stmt->step().value());

  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM t WHERE i = ?1", -7).value(), 1);
  // No row has id 99. Row 2, whose s is NULL, would give the same empty result, so query_text
  // can't tell the two apart.
  EXPECT_EQ(conn.query_text("SELECT s FROM t WHERE id = ?1", 99).value(), std::nullopt);

  // Integers of every width and truth values bind as integers; an unsigned
  // value beyond the signed range is refused instead of wrapping.
  EXPECT_EQ(
      conn.query_int64("SELECT ?1 + ?2 + ?3 + ?4", 5LL, true, std::uint32_t{4000000000}, std::uint64_t{2})
          .value(),
      4000000008);
  // 1 << 63 is 9223372036854775808, one more than a signed 64-bit integer holds. The bind template
  // refuses it before the engine sees it, and query_int64 hands that error on unchanged.
  auto too_large = conn.query_int64("SELECT ?1", std::uint64_t{1} << 63);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().text(), "integer too large to store");

  // An empty text is a text, whatever pointer the view carries.
  for (const std::string_view empty : {std::string_view(), std::string_view("")})
    EXPECT_EQ(conn.query_text("SELECT typeof(?1)", empty).value(), "text");
}

TEST(SqliteTest, ErrorsCarryTheEngineMessage) {
  wq::testing::TempFolder dir;
  Connection conn = open_file(dir.path() / "a.sqlite");
  // SQLite looks up table names while preparing, so the error comes here and not at the first
  // step.
  auto bad = conn.prepare("SELECT * FROM missing");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "no such table: missing");

  ASSERT_TRUE(conn.execute("CREATE TABLE t (x TEXT NOT NULL UNIQUE)"));
  ASSERT_TRUE(conn.run("INSERT INTO t VALUES (?1)", "a"));
  auto duplicate = conn.run("INSERT INTO t VALUES (?1)", "a");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().text(), "UNIQUE constraint failed: t.x");
  // This is the extended code; the plain SQLITE_CONSTRAINT would not tell a UNIQUE failure from a
  // NOT NULL one.
  EXPECT_EQ(conn.last_error_code(), SQLITE_CONSTRAINT_UNIQUE);
  // A cached statement that failed is usable again.
  EXPECT_TRUE(conn.run("INSERT INTO t VALUES (?1)", "b"));

  auto stmt = conn.prepare("SELECT ?1");
  ASSERT_TRUE(stmt);
  // The statement has only ?1, so index 2 is out of range.
  EXPECT_FALSE(stmt->bind(2, 1));
  EXPECT_FALSE(conn.execute("CREATE TABLE"));
  // A second statement would be silently dropped by the engine: it is refused.
  auto two = conn.run("INSERT INTO t VALUES ('c'); DELETE FROM t");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().text(), "more than one statement given to prepare");
  EXPECT_FALSE(conn.prepare("SELECT 1; SELECT 2"));
  // Only white space follows the semicolon, which doesn't count as a second statement.
  EXPECT_TRUE(conn.prepare("SELECT 1;\n"));
  // The rows are "a" and "b". The refused pair ran neither its INSERT of 'c' nor its DELETE.
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM t").value(), 2);

  // Read-only mode doesn't create a missing file, so opening fails.
  auto missing = Connection::open(dir.path() / "nothing.sqlite", OpenMode::read_only);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "unable to open database file");
}

TEST(SqliteTest, CachedStatementsAreReusedAndOutliveAMovedConnection) {
  wq::testing::TempFolder dir;
  Connection conn = open_file(dir.path() / "a.sqlite");
  // Kept only to compare addresses; the statement itself goes back to the cache at the end of the
  // block below.
  sqlite3_stmt* first = nullptr;
  {
    auto stmt = conn.prepare_cached("SELECT ?1 + 1");
    ASSERT_TRUE(stmt);
    first = stmt->handle();
    ASSERT_TRUE(stmt->bind(1, 41));
    ASSERT_TRUE(stmt->step().value());
    EXPECT_EQ(stmt->column_int64(0), 42);
  }
  // A Connection holds just a pointer to its state, so the move hands over the cache together with
  // the statement returned above.
  Connection moved = std::move(conn);
  auto again = moved.prepare_cached("SELECT ?1 + 1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->handle(), first);
  // Returned reset and unbound: ?1 is NULL now.
  ASSERT_TRUE(again->step().value());
  // NULL + 1 is NULL; a binding left from the first use would give 42.
  EXPECT_TRUE(again->column_is_null(0));

  // Two uses at once get two statements.
  auto other = moved.prepare_cached("SELECT ?1 + 1");
  ASSERT_TRUE(other);
  // `again` is still alive and holds the first handle, so the cache can't lend it out a second
  // time.
  EXPECT_NE(other->handle(), first);
  // More distinct statements than the cache holds still work.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(moved.query_int64("SELECT " + std::to_string(i)).value(), i);
}

TEST(SqliteTest, TransactionsRollBackUnlessCommitted) {
  wq::testing::TempFolder dir;
  Connection conn = open_file(dir.path() / "a.sqlite");
  // WAL mode is recorded in the file, so the second connection opened below uses it too.
  ASSERT_TRUE(conn.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (x INTEGER)"));
  {
    // Never committed: the end of the block destroys it, which rolls the INSERT back.
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(conn.in_transaction());
    ASSERT_TRUE(conn.run("INSERT INTO t VALUES (1)"));
  }
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(conn.query_int64("SELECT count(*) FROM t").value(), 0);
  {
    auto tx = Transaction::begin(conn, TransactionKind::immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.run("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
    // The first commit ended the transaction, so there is nothing left to commit.
    EXPECT_FALSE(tx->commit());
  }
  // The sum is 2: the 1 was rolled back, and destroying a committed transaction doesn't undo its
  // row.
  EXPECT_EQ(conn.query_int64("SELECT sum(x) FROM t").value(), 2);

  // An immediate transaction takes the write lock at once: a second writer
  // without a busy timeout is refused while it is held.
  Connection other = open_file(dir.path() / "a.sqlite");
  // A Transaction keeps the address of its connection, so it must be declared after it and be
  // destroyed before it.
  auto held = Transaction::begin(conn, TransactionKind::immediate);
  ASSERT_TRUE(held);
  auto refused = Transaction::begin(other, TransactionKind::immediate);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "database is locked");
  held->rollback();
  // The rollback freed the write lock. This transaction is a temporary, so it rolls back as soon
  // as the check is done.
  EXPECT_TRUE(Transaction::begin(other, TransactionKind::immediate));
}

// Binary mode keeps the bytes as they are on every platform. A file that can't be opened gives an
// empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The library relies on FTS5's secure-delete option, which the SQLite of the
// system is too old for: with it on, a deleted row's terms leave the file.
TEST(SqliteTest, Fts5SecureDeleteRemovesDeletedTermsFromTheFile) {
  // 3042000 stands for 3.42.0, the first release with the FTS5 option.
  EXPECT_GE(sqlite3_libversion_number(), 3042000);
  for (int secure : {1, 0}) {
    wq::testing::TempFolder dir;
    fs::path path = dir.path() / "fts.sqlite";
    Connection conn = open_file(path);
    ASSERT_TRUE(conn.execute(
        "PRAGMA secure_delete = ON;"
        "CREATE TABLE lines (id INTEGER PRIMARY KEY, text TEXT NOT NULL);"
        "CREATE VIRTUAL TABLE lines_fts USING fts5 (text, content = 'lines', content_rowid = 'id');"));
    // FTS5 takes settings as an INSERT into the column named after the table, with the value in
    // `rank`.
    auto set = conn.execute("INSERT INTO lines_fts (lines_fts, rank) VALUES ('secure-delete', " +
                            std::to_string(secure) + ")");
    ASSERT_TRUE(set) << set.error().text();
    ASSERT_TRUE(
        conn.execute("INSERT INTO lines VALUES (1, 'keep this line'), (2, 'zqxjkvorpel forget');"
                     "INSERT INTO lines_fts (rowid, text) SELECT id, text FROM lines;"));
    // Without this check, the word's absence later would prove nothing.
    ASSERT_NE(file_bytes(path).find("zqxjkvorpel"), std::string::npos);
    // The 'delete' command needs the text exactly as it was indexed, since FTS5 works out from it
    // which terms to remove.
    ASSERT_TRUE(conn.execute(
        "INSERT INTO lines_fts (lines_fts, rowid, text) VALUES ('delete', 2, 'zqxjkvorpel forget');"
        "DELETE FROM lines WHERE id = 2;"));
    // The search finds nothing in either run; only the bytes of the file differ.
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM lines_fts WHERE lines_fts MATCH 'zqxjkvorpel'").value(),
              0);
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM lines_fts WHERE lines_fts MATCH 'keep'").value(), 1);
    bool left_in_file = file_bytes(path).find("zqxjkvorpel") != std::string::npos;
    // With 0, FTS5 only adds a delete marker and the old term stays in the file.
    EXPECT_EQ(left_in_file, secure == 0) << "secure-delete " << secure;
  }
}

}  // namespace
}  // namespace wq::sql
