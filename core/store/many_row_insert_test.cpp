/*
 * Checks inserts of many rows a statement against a real SQLite file whose insert trigger feeds a
 * full-text index. The fixture opens a new database for each test, insert() turns a list of
 * numbers into rows through insert_many_rows, and rows() reads the table back as one string to
 * compare. One test varies the row count around the size of a full statement, and the other places
 * a refused row in the first, second and last statement.
 */
#include "core/store/many_row_insert.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/store/testing/temp_library.h"

namespace wq {
namespace {

class ManyRowInsertTest : public ::testing::Test {
 protected:
  // A failed ASSERT here is fatal to the set-up, and GoogleTest then skips the test body, so the
  // tests can rely on an open connection with its tables made.
  void SetUp() override {
    auto opened = sql::Connection::open(dir.path() / "rows.sqlite", sql::OpenMode::read_write_create);
    ASSERT_TRUE(opened) << opened.error().text();
    conn = std::move(*opened);
    // A table whose trigger feeds a full-text index, as the library's do.
    ASSERT_TRUE(conn.execute(
        "CREATE TABLE lines (id INTEGER PRIMARY KEY, n INTEGER NOT NULL, at REAL, text TEXT NOT NULL);"
        "CREATE VIRTUAL TABLE lines_fts USING fts5 (text, content = 'lines', content_rowid = 'id');"
        "CREATE TRIGGER lines_ai AFTER INSERT ON lines BEGIN "
        "INSERT INTO lines_fts (rowid, text) VALUES (new.id, new.text); END;"));
  }

  // Each number gives all three values of its row, so a value bound to the wrong row or column
  // shows in rows(). An empty number becomes a NULL n, which the table refuses; its at is NULL
  // too, which the table allows, and its text is "word-1 every", so n is the one cause of failure.
  Result<void> insert(const std::vector<std::optional<int>>& numbers) {
    return insert_many_rows(conn, "INSERT INTO lines (n, at, text)", 3, numbers.size(),
                            [&](sql::Statement& statement, int first, size_t row) {
                              const auto& n = numbers[row];
                              // A quarter has an exact binary form, so 3 is stored as 3.25 and
                              // reads back as that text with no rounding.
                              const std::optional<double> at =
                                  n ? std::optional<double>(*n + 0.25) : std::nullopt;
                              return bind_values_from(statement, first, n, at,
                                                      "word" + std::to_string(n.value_or(-1)) + " every");
                            });
  }

  // "id:n:at:text;" for every row in id order.
  std::string rows() {
    auto statement = conn.prepare("SELECT id, n, at, text FROM lines ORDER BY id");
    std::string text;
    // A failed step counts as the end of the rows, and a failed prepare gives an empty string.
    while (statement && statement->step().value_or(false))
      text += std::to_string(statement->column_int64(0)) + ":" + statement->column_text(1) + ":" +
              statement->column_text(2) + ":" + statement->column_text(3) + ";";
    return text;
  }

  // Declared before the connection, so that it is destroyed after it: the database is closed while
  // its folder object still exists.
  testing::TempFolder dir;
  sql::Connection conn;
};

// Every row in order, with its own values, whatever the count against the
// rows a statement carries; the index finds each.
TEST_F(ManyRowInsertTest, EveryRowGoesInInOrder) {
  // 0 runs no statement, 1 and 255 only the shorter last one, 256 only a full one, 257 a full one
  // and a single row, and 600 two full ones and 88 rows.
  for (const size_t count : {size_t{0}, size_t{1}, kRowsPerInsert - 1, kRowsPerInsert, kRowsPerInsert + 1,
                             2 * kRowsPerInsert + 88}) {
    // The table has no delete trigger, so deleting its rows leaves their terms in the index;
    // delete-all clears them, or the searches below would also find rows of the round before.
    ASSERT_TRUE(conn.execute("DELETE FROM lines; INSERT INTO lines_fts (lines_fts) VALUES ('delete-all')"));
    std::vector<std::optional<int>> numbers;
    std::string expected;
    // Without AUTOINCREMENT SQLite gives the largest id plus one, so each round starts at 1 again.
    int64_t next_id = 1;  // the table is empty
    for (size_t k = 0; k < count; ++k) {
      // Numbers fall while ids rise, so the two can't be mistaken for each other: with 257 rows
      // the first holds 771 and the last holds 3.
      const int n = static_cast<int>(count - k) * 3;
      numbers.push_back(n);
      expected += std::to_string(next_id++) + ":" + std::to_string(n) + ":" + std::to_string(n) + ".25:word" +
                  std::to_string(n) + " every;";
    }
    ASSERT_TRUE(insert(numbers)) << count;
    EXPECT_EQ(rows(), expected) << count;
    // This command makes the statement fail when FTS5 finds its index inconsistent.
    ASSERT_TRUE(conn.execute("INSERT INTO lines_fts (lines_fts) VALUES ('integrity-check')"));
    EXPECT_EQ(conn.query_int64("SELECT count(*) FROM lines_fts WHERE lines_fts MATCH 'every'").value(),
              static_cast<int64_t>(count));
    // With no rows there is no word3 to look up; otherwise the last row, and no other, holds it,
    // as the index matches whole words and word30 is a different one.
    if (count > 0) {
      EXPECT_EQ(conn.query_int64("SELECT rowid FROM lines_fts WHERE lines_fts MATCH 'word3'").value(),
                next_id - 1);
    }
  }
}

// A row the table refuses stops the insert with the engine's own error; in
// the caller's transaction nothing of it stays.
TEST_F(ManyRowInsertTest, ARefusedRowStopsTheInsert) {
  // 517 rows make two full statements and a last one of 5.
  std::vector<std::optional<int>> numbers(2 * kRowsPerInsert + 5, 1);
  // Row 3 fails in the first statement, row 263 in the second, after 256 rows have gone in, and
  // row 514 in the shorter last one.
  for (const size_t bad : {size_t{3}, kRowsPerInsert + 7, 2 * kRowsPerInsert + 2}) {
    numbers[bad] = std::nullopt;
    // SQLite undoes only the statement that failed; the full statements that ran before it are
    // undone by the rollback, which is why the insert needs a transaction around it.
    ASSERT_TRUE(conn.execute("BEGIN"));
    auto inserted = insert(numbers);
    ASSERT_FALSE(inserted) << bad;
    EXPECT_EQ(inserted.error().text(), "NOT NULL constraint failed: lines.n");
    ASSERT_TRUE(conn.execute("ROLLBACK"));
    EXPECT_EQ(rows(), "") << bad;
    // Makes the row valid again, so that the next round has a single bad row and fails at the
    // place it means to test.
    numbers[bad] = 1;
  }
}

}  // namespace
}  // namespace wq
