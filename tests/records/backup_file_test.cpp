// A JSON backup taken apart for the import: its checks (the table the page's
// validation is tested against too), its entries with the keys the import
// reads, byte for byte as the file has them, and its phrases in batches.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "records/backup_file.h"
#include "records/json_value.h"

namespace pellorin::records {
namespace {

json::Value shared_cases() {
  std::ifstream in(PELLORIN_SOURCE_DIR "/tests/shared/backup_checks.json");
  std::stringstream text;
  text << in.rdbuf();
  auto value = json::parse(text.str());
  EXPECT_TRUE(value.ok()) << value.error();
  return value.ok() ? *value->find("cases") : json::Value();
}

TEST(BackupFile, SharedChecksTable) {
  const json::Value cases = shared_cases();
  ASSERT_TRUE(cases.is_array());
  ASSERT_GT(cases.as_array().size(), 40u);
  for (const auto& c : cases.as_array()) {
    const std::string& file = c.find("file")->as_string();
    const json::Value& problem = *c.find("problem");
    SCOPED_TRACE(file);
    auto read = BackupFile::read(file);
    if (problem.is_string()) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().rfind("Not JSON text: ", 0), 0u) << read.error();
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error();
    if (problem.is_null()) {
      EXPECT_FALSE(read->problem().has_value()) << read->problem()->key;
      continue;
    }
    ASSERT_TRUE(read->problem().has_value());
    EXPECT_EQ(read->problem()->key, problem.find("key")->as_string());
    const json::Value* index = problem.find("index");
    EXPECT_EQ(read->problem()->index, index ? std::optional<size_t>(index->as_uint()) : std::nullopt);
  }
}

TEST(BackupFile, EntriesKeepTheKeysTheImportReadsAsWritten) {
  const std::string text = R"({
    "phrases": [
      {"id": "p1", "text": "a\u00e9\ud800", "title": "", "group_id": 7, "hotkey": null, "sort_order": 3},
      {"text": "first", "text": "b", "title_color": "#FFF", "group_id": "g2", "extra": {"deep": [1, {"x": 2}]}},
      {"text": "c"}
    ],
    "settings": {"theme": "dark"},
    "groups": [{"id": 1.50e1, "name": "G", "color": "", "category_id": "c1", "sort_order": 0}, 5, null, [],
               {"name": "x", "name": "y"}],
    "categories": [{"id": "c1", "name": "C\n", "color": null, "user_id": "guest"}, "loose"],
    "version": "2.0"
  })";
  auto file = BackupFile::read(text);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_FALSE(file->problem().has_value());
  EXPECT_EQ(file->categories_json(), R"([{"id":"c1","name":"C\n","color":null},null])");
  EXPECT_EQ(file->groups_json(), R"([{"id":1.50e1,"name":"G","color":"","category_id":"c1"},null,null,null,{"name":"y"}])");
  EXPECT_EQ(file->phrase_count(), 3u);
  struct Slice {
    size_t start;
    size_t count;
    std::string json;
  };
  const Slice slices[] = {
      {0, 2, R"([{"text":"a\u00e9\ud800","title":"","group_id":7,"hotkey":null},)"
             R"({"text":"b","title_color":"#FFF","group_id":"g2"}])"},
      {2, 2000, R"([{"text":"c"}])"},
      {3, 2000, "[]"},
      {9, 1, "[]"},
      {1, 0, "[]"},
  };
  for (const auto& s : slices) EXPECT_EQ(file->phrases_json(s.start, s.count), s.json) << s.start << "+" << s.count;

  // No lists at all, or empty ones, give empty entries.
  for (const char* bare : {R"({"phrases":[],"groups":null})", R"({"phrases":[],"groups":0,"categories":""})"}) {
    auto none = BackupFile::read(bare);
    ASSERT_TRUE(none.ok()) << bare;
    EXPECT_EQ(none->groups_json(), "[]");
    EXPECT_EQ(none->categories_json(), "[]");
    EXPECT_EQ(none->phrases_json(0, 10), "[]");
  }
}

TEST(BackupFile, RefusesTextThatIsNoJsonAndNestingPastItsDepth) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "Not JSON text: the text ends where a value should be at byte 0"},
      {R"({"phrases": [)", "Not JSON text: the text ends where a value should be at byte 13"},
      {R"({"phrases":[]} [])", "Not JSON text: text after the value at byte 15"},
      {R"({"phrases":["a)", "Not JSON text: a text is not closed at byte 14"},
      {std::string(600, '[') + std::string(600, ']'), "Not JSON text: nested too deeply at byte 512"},
  };
  for (const auto& c : cases) {
    auto read = BackupFile::read(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
  // What the program writes is far from the bound.
  EXPECT_TRUE(BackupFile::read(R"({"phrases":[{"text":"a","x":[[[[{"y":[]}]]]]}]})").ok());
}

}  // namespace
}  // namespace pellorin::records
