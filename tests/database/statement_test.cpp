// Statements and transactions: exact-length texts, NULL against the empty text,
// the single-row and error texts, rollback unless committed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "database/database.h"
#include "database/errors.h"
#include "test_support.h"

namespace pellorin::database {
namespace {

using testing::scalar;
using testing::TempDir;

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = testing::open_file(dir.file("t.db"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    db.emplace(std::move(opened).value());
    ASSERT_TRUE(db->execute("CREATE TABLE t (k INTEGER PRIMARY KEY, v)").ok());
  }
  TempDir dir;
  std::optional<Database> db;
};

TEST_F(StatementTest, ValuesRoundTripWithTheirStorageClass) {
  const std::string with_nul("a\0b\0", 4);
  std::optional<std::string> absent;
  std::optional<std::string> present = std::string("x");
  records::Timestamp t{1714551330, 120000000};
  struct Case {
    SqlValue value;
    records::StorageClass storage;
    std::string_view bytes;
    int64_t integer;
  } cases[] = {
      {SqlValue(std::string_view(with_nul)), records::StorageClass::Text, with_nul, 0},
      {SqlValue(std::string_view()), records::StorageClass::Text, "", 0},  // empty, not NULL
      {SqlValue(""), records::StorageClass::Text, "", 0},
      {SqlValue(nullptr), records::StorageClass::Null, "", 0},
      {SqlValue(absent), records::StorageClass::Null, "", 0},
      {SqlValue(present), records::StorageClass::Text, "x", 0},
      {SqlValue(int64_t{-9007199254740993}), records::StorageClass::Integer, "", -9007199254740993},
      {SqlValue(int32_t{-7}), records::StorageClass::Integer, "", -7},
      {SqlValue(t), records::StorageClass::Text, "2024-05-01T08:15:30.120+00:00", 0},
      {SqlValue("'); DROP TABLE t; --"), records::StorageClass::Text, "'); DROP TABLE t; --", 0},
  };
  int64_t key = 0;
  for (const Case& c : cases) {
    ++key;
    ASSERT_TRUE(db->execute("INSERT INTO t (k, v) VALUES (?, ?)", {key, c.value}).ok());
    auto row = db->fetch_one("SELECT v AS value FROM t WHERE k = ?", {key});
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_EQ(row->column_name(0), "value");
    records::ColumnValue v = row->column(0);
    EXPECT_EQ(v.storage, c.storage) << key;
    EXPECT_EQ(v.bytes, c.bytes) << key;
    EXPECT_EQ(v.integer, c.integer) << key;
  }
  EXPECT_EQ(scalar(*db, "SELECT length(CAST(v AS BLOB)) FROM t WHERE k = 1"), 4);
}

TEST_F(StatementTest, TextsOfTheDatabaseLayer) {
  auto none = db->fetch_one("SELECT v FROM t WHERE k = ?", {int64_t{99}});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no rows returned by a query that expected to return at least one row");
  auto optional = db->fetch_optional("SELECT v FROM t WHERE k = ?", {int64_t{99}});
  ASSERT_TRUE(optional.ok());
  EXPECT_FALSE(optional->has_value());

  auto syntax = db->execute("SELEC 1");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error(), "error returned from database: (code: 1) near \"SELEC\": syntax error");
  auto two = db->execute("SELECT 1; SELECT 2");
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().rfind("encountered unexpected or invalid data: ", 0), 0u);
  auto wrong_count = db->execute("INSERT INTO t (k, v) VALUES (?, ?)", {int64_t{1}, "a", "b"});
  ASSERT_FALSE(wrong_count.ok());
  EXPECT_EQ(wrong_count.error(), "error returned from database: (code: 25) column index out of range");

  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text("x"), "error communicating with database: x");
  EXPECT_EQ(configuration_error_text("y"), "error with configuration: y");
}

TEST_F(StatementTest, ExecuteAnswersTheChangeCount) {
  auto inserted = db->execute("INSERT INTO t (v) VALUES (1), (2), (3)");
  ASSERT_TRUE(inserted.ok());
  EXPECT_EQ(*inserted, 3);
  auto updated = db->execute("UPDATE t SET v = 0 WHERE v > ?", {int64_t{1}});
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(*updated, 2);
  auto rows = db->fetch_all("SELECT k, v FROM t ORDER BY k");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[2].column(1).integer, 0);
}

TEST_F(StatementTest, ColumnsByNameOnEveryRowAndAfterTheSchemaChanges) {
  ASSERT_TRUE(db->execute("INSERT INTO t (v) VALUES (10), (20)").ok());
  auto lease = db->acquire();
  ASSERT_TRUE(lease.ok()) << lease.error();
  auto stmt = (*lease)->prepare("SELECT k AS a, -k AS a, * FROM t ORDER BY k");
  ASSERT_TRUE(stmt.ok()) << stmt.error();
  for (int64_t expected : {10, 20}) {
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->row().column_index("a"), std::optional<int>(0));
    EXPECT_EQ(stmt->row().column_index("v"), std::optional<int>(3));
    EXPECT_EQ(stmt->row().column(*stmt->row().column_index("v")).integer, expected);
    EXPECT_EQ(stmt->row().column_index("w"), std::nullopt);
  }
  EXPECT_FALSE(*stmt->step());
  stmt->reset();
  ASSERT_TRUE((*lease)->execute("ALTER TABLE t RENAME COLUMN v TO w").ok());
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->row().column_index("v"), std::nullopt);
  EXPECT_EQ(stmt->row().column_index("w"), std::optional<int>(3));
  EXPECT_EQ(stmt->row().column(3).integer, 10);
}

TEST_F(StatementTest, TransactionsRollBackUnlessCommitted) {
  {
    auto tx = db->begin_write();
    ASSERT_TRUE(tx.ok()) << tx.error();
    ASSERT_TRUE((*tx)->execute("INSERT INTO t (v) VALUES ('gone')").ok());
  }
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM t"), 0);
  {
    auto tx = db->begin_write();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE((*tx)->execute("INSERT INTO t (v) VALUES ('kept')").ok());
    Transaction moved = std::move(*tx);  // the moved-from one does nothing on its end
    ASSERT_TRUE(moved.commit().ok());
  }
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM t"), 1);
  {
    // A lease given back inside a transaction rolls it back before reuse.
    auto lease = db->acquire();
    ASSERT_TRUE(lease.ok());
    ASSERT_TRUE((*lease)->execute("BEGIN").ok());
    ASSERT_TRUE((*lease)->execute("INSERT INTO t (v) VALUES ('dropped')").ok());
  }
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM t"), 1);
  auto reader = db->begin_read();
  ASSERT_TRUE(reader.ok());
  EXPECT_TRUE((*reader)->in_transaction());
  ASSERT_TRUE(reader->commit().ok());
}

TEST(DatabaseOpen, MissingFileIsNotCreated) {
  TempDir dir;
  auto opened = Database::open(dir.file("missing.db"));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "error returned from database: (code: 14) unable to open database file");
  std::FILE* f = std::fopen(dir.file("missing.db").c_str(), "r");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
}

// A name that looks like a URI is still a plain file name: no parameter of it
// (here a read-only mode) reaches SQLite.
TEST(DatabaseOpen, NameIsNeverReadAsAUri) {
  TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const char* name = "file:x.db?mode=ro";
  std::fclose(std::fopen(name, "w"));
  {
    auto opened = Database::open(name);
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto written = opened->execute("CREATE TABLE t (x)");
    EXPECT_TRUE(written.ok()) << written.error();
  }
  EXPECT_FALSE(testing::read_file(dir.file(name)).empty());
  EXPECT_NE(access(dir.file("x.db").c_str(), F_OK), 0);
  ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
}  // namespace pellorin::database
