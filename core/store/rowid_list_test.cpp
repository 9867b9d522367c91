/*
 * Checks the aggregate against a plain query over the same full-text table: both must give the
 * same ids in the same order, and a call without a properly bound list must fail.
 */
#include "core/store/rowid_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/store/testing/temp_library.h"

namespace wq {
namespace {

// The ids a query of the full-text index gives, read as rows and read
// through the aggregate; and what SQL alone can make of the aggregate.
TEST(RowidListTest, CollectsTheIdsTheRowsGiveAndRefusesAListFromSqlText) {
  wq::testing::TempFolder dir;
  auto opened = sql::Connection::open(dir.path() / "a.sqlite", sql::OpenMode::read_write_create);
  ASSERT_TRUE(opened) << opened.error().text();
  sql::Connection& conn = *opened;
  ASSERT_TRUE(conn.execute("CREATE VIRTUAL TABLE words USING fts5 (text)"));
  // Rowids are the multiples of 7 up to 21000. The three texts take turns, so "fox" matches two
  // rows in three and "red fox" one in three.
  for (int64_t id = 1; id <= 3000; ++id)
    ASSERT_TRUE(conn.run("INSERT INTO words (rowid, text) VALUES (?1, ?2)", id * 7,
                         id % 3 == 0   ? "red fox"
                         : id % 3 == 1 ? "red"
                                       : "blue fox"));

  // The second range holds 300 matches, rowids 714 to 6993. The last two cases are empty: no row
  // says "green", and 9 is not a multiple of 7.
  for (const auto& [match, first, last] : {std::tuple("fox", 0, 100'000), std::tuple("red fox", 700, 7'007),
                                           std::tuple("green", 0, 100'000), std::tuple("red", 9, 9)}) {
    std::vector<int64_t> rows;
    auto plain = conn.prepare("SELECT rowid FROM words WHERE words MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->bind_all(match, first, last));
    while (plain->step().value()) rows.push_back(plain->column_int64(0));

    std::vector<int64_t> listed;
    auto listing = conn.prepare(
        "SELECT wq_rowid_list(rowid, ?4) FROM words WHERE words MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
    ASSERT_TRUE(listing);
    ASSERT_TRUE(listing->bind_all(match, first, last));
    ASSERT_TRUE(bind_rowid_list(*listing, 4, listed));
    ASSERT_TRUE(listing->run());
    EXPECT_EQ(listed, rows) << match;
  }
  // The table has rows, so append_id runs and finds no pointer in a string, a rowid or a bound
  // integer.
  EXPECT_FALSE(conn.run("SELECT wq_rowid_list(rowid, 'a list') FROM words"));
  EXPECT_FALSE(conn.run("SELECT wq_rowid_list(rowid, rowid) FROM words"));
  EXPECT_FALSE(conn.run("SELECT wq_rowid_list(rowid, ?1) FROM words", int64_t{0}));
}

}  // namespace
}  // namespace wq
