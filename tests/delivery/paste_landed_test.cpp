#include "delivery/paste_landed.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "records/json_value.h"

namespace pellorin::delivery {
namespace {

json::Value reads() {
  std::ifstream in(PELLORIN_SOURCE_DIR "/tests/delivery/paste_reads.json");
  std::stringstream text;
  text << in.rdbuf();
  auto table = json::parse(text.str());
  EXPECT_TRUE(table.ok()) << table.error();
  return table.ok() ? *table : json::Value();
}

platform::FocusedField field(std::string text) {
  platform::FocusedField f;
  f.text_field = true;
  f.text = std::move(text);
  return f;
}

int number(const json::Value& v) { return v.is_uint() ? int(v.as_uint()) : int(v.as_int()); }

platform::FocusedField read_back(const json::Value& v) {
  platform::FocusedField f = field(v.find("text")->as_string());
  f.embedded = number(*v.find("embedded"));
  f.siblings = number(*v.find("siblings"));
  f.text_field = v.find("text_field")->as_bool();
  return f;
}

TEST(PasteLanded, TextsAsFieldsReadThemBack) {
  const json::Value table = reads();
  ASSERT_NE(table.find("texts"), nullptr);
  for (const auto& row : table.find("texts")->as_array()) {
    const std::string name = row.find("chat")->as_string() + ": " + row.find("case")->as_string();
    EXPECT_EQ(text_landed(field(row.find("before")->as_string()), field(row.find("after")->as_string()),
                          row.find("phrase")->as_string()),
              row.find("landed")->as_bool())
        << name;
  }
}

TEST(PasteLanded, PicturesAndFiles) {
  const json::Value table = reads();
  ASSERT_NE(table.find("attachments"), nullptr);
  for (const auto& row : table.find("attachments")->as_array())
    EXPECT_EQ(attachment_landed(read_back(*row.find("before")), read_back(*row.find("after"))), row.find("landed")->as_bool())
        << row.find("chat")->as_string() << ": " << row.find("case")->as_string();
}

TEST(PasteLanded, AFieldThatLostItsFocusTookNoText) {
  platform::FocusedField gone = field("Thanks for waiting");
  gone.text_field = false;
  EXPECT_FALSE(text_landed(field(""), gone, "Thanks for waiting"));
}

// A long field and a long phrase are judged by what the field gained; the
// comparison's cost stays bounded.
TEST(PasteLanded, LongTexts) {
  std::string phrase;
  for (int i = 0; i < 600; ++i) phrase += "line " + std::to_string(i) + "\n";
  const std::string held(20000, 'x');
  EXPECT_TRUE(text_landed(field(held), field(held + phrase), phrase));
  EXPECT_FALSE(text_landed(field(held), field(held + phrase.substr(0, phrase.size() / 2)), phrase));
  EXPECT_FALSE(text_landed(field(held), field(held), phrase));
}

}  // namespace
}  // namespace pellorin::delivery
