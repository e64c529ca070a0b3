// The row decoders over a small fake row.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records/category.h"
#include "records/phrase.h"
#include "records/row_decode.h"
#include "records/user.h"

namespace pellorin::records {
namespace {

class FakeRow : public RowView {
 public:
  struct Column {
    std::string name;
    StorageClass storage = StorageClass::Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
  };
  std::vector<Column> columns;

  FakeRow& text(std::string name, std::string value) {
    set(name, {name, StorageClass::Text, 0, 0, std::move(value)});
    return *this;
  }
  FakeRow& integer(std::string name, int64_t value) {
    set(name, {name, StorageClass::Integer, value, 0, {}});
    return *this;
  }
  FakeRow& real(std::string name, double value) {
    set(name, {name, StorageClass::Real, 0, value, {}});
    return *this;
  }
  FakeRow& null(std::string name) {
    set(name, {name, StorageClass::Null, 0, 0, {}});
    return *this;
  }
  FakeRow& blob(std::string name, std::string value) {
    set(name, {name, StorageClass::Blob, 0, 0, std::move(value)});
    return *this;
  }
  FakeRow& drop(const std::string& name) {
    std::erase_if(columns, [&](const Column& c) { return c.name == name; });
    return *this;
  }

  int column_count() const override { return static_cast<int>(columns.size()); }
  std::string_view column_name(int i) const override { return columns[i].name; }
  ColumnValue column(int i) const override {
    const Column& c = columns[i];
    return {c.storage, c.integer, c.real, c.bytes};
  }

 private:
  void set(const std::string& name, Column c) {
    for (auto& existing : columns)
      if (existing.name == name) {
        existing = std::move(c);
        return;
      }
    columns.push_back(std::move(c));
  }
};

// A phrases row as the queries select it, columns in reverse order to show they
// are taken by name.
FakeRow phrase_row() {
  FakeRow row;
  row.text("updated_at", "2024-05-01T08:15:30.123456700+00:00")
      .text("created_at", "2024-05-01 08:15:30")
      .integer("is_dirty", 1)
      .null("deleted_at")
      .integer("is_deleted", 0)
      .integer("sort_order", -5)
      .null("hotkey")
      .text("group_id", "g")
      .text("title_color", "#fff")
      .null("title")
      .text("text", "t")
      .text("user_id", "guest")
      .text("id", "p");
  return row;
}

TEST(RowDecode, PhraseRow) {
  auto p = phrase_from_row(phrase_row());
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->id, "p");
  EXPECT_FALSE(p->title);
  EXPECT_EQ(*p->title_color, "#fff");
  EXPECT_EQ(p->sort_order, -5);
  EXPECT_EQ(json_timestamp_text(p->created_at), "2024-05-01T08:15:30Z");
  EXPECT_EQ(json_timestamp_text(p->updated_at), "2024-05-01T08:15:30.123456700Z");
  std::string json;
  phrase_to_json(*p, json);
  EXPECT_NE(json.find("\"title\":null"), std::string::npos);
}

TEST(RowDecode, ColumnFailures) {
  struct Case {
    const char* what;
    FakeRow row;
    std::string result;  // "ok" or the failure
  };
  auto with = [](auto change) {
    FakeRow r = phrase_row();
    change(r);
    return r;
  };
  const std::string dec = "error occurred while decoding column ";
  Case cases[] = {
      {"missing column", with([](FakeRow& r) { r.drop("hotkey"); }), "no column found for name: hotkey"},
      {"too large", with([](FakeRow& r) { r.integer("sort_order", 4294967296); }),
       dec + "\"sort_order\": out of range integral type conversion attempted"},
      {"text in integer", with([](FakeRow& r) { r.text("sort_order", "abc"); }),
       dec + "\"sort_order\": mismatched types; the field takes INTEGER, the column holds TEXT"},
      {"real in integer", with([](FakeRow& r) { r.real("is_dirty", 1.0); }),
       dec + "\"is_dirty\": mismatched types; the field takes INTEGER, the column holds REAL"},
      {"integer in text", with([](FakeRow& r) { r.integer("text", 5); }),
       dec + "\"text\": mismatched types; the field takes TEXT, the column holds INTEGER"},
      {"blob time", with([](FakeRow& r) { r.blob("created_at", "x"); }),
       dec + "\"created_at\": mismatched types; the field takes TEXT, INTEGER or REAL, the column holds BLOB"},
      {"no time", with([](FakeRow& r) { r.text("created_at", "yesterday"); }),
       dec + "\"created_at\": invalid datetime: yesterday"},
      {"null time", with([](FakeRow& r) { r.null("created_at"); }), dec + "\"created_at\": invalid datetime: "},
      {"epoch too late", with([](FakeRow& r) { r.integer("updated_at", 253402300800); }),
       dec + "\"updated_at\": invalid datetime: 253402300800"},
      {"epoch too early", with([](FakeRow& r) { r.integer("updated_at", INT64_MIN); }),
       dec + "\"updated_at\": invalid datetime: -9223372036854775808"},
      {"julian NaN", with([](FakeRow& r) { r.real("updated_at", std::nan("")); }),
       dec + "\"updated_at\": invalid datetime: NaN"},
      {"julian inf", with([](FakeRow& r) { r.real("deleted_at", INFINITY); }),
       dec + "\"deleted_at\": invalid datetime: inf"},
      {"julian before year 0", with([](FakeRow& r) { r.real("updated_at", 1000.5); }),
       dec + "\"updated_at\": invalid datetime: 1000.5"},
      {"bad UTF-8", with([](FakeRow& r) { r.text("text", "a\xFF"); }),
       dec + "\"text\": invalid UTF-8 in TEXT value"},
      {"bad UTF-8 time", with([](FakeRow& r) { r.text("created_at", "\xC3"); }),
       dec + "\"created_at\": invalid UTF-8 in TEXT value"},
      // Accepted forms.
      {"null text reads empty, null integer 0", with([](FakeRow& r) { r.null("id").null("is_deleted"); }), "ok"},
      {"epoch and julian", with([](FakeRow& r) { r.integer("created_at", 0).real("updated_at", 2440588.0); }),
       "ok"},
      {"first failure decides", with([](FakeRow& r) { r.integer("text", 1).text("sort_order", "x"); }),
       dec + "\"text\": mismatched types; the field takes TEXT, the column holds INTEGER"},
  };
  for (const auto& c : cases) {
    auto p = phrase_from_row(c.row);
    EXPECT_EQ(p.ok() ? "ok" : p.error(), c.result) << c.what;
  }
  FakeRow r = phrase_row();
  r.integer("created_at", 0).real("updated_at", 2440588.0).text("text", std::string("a\0b", 3));
  auto p = phrase_from_row(r);
  EXPECT_EQ(json_timestamp_text(p->created_at), "1970-01-01T00:00:00Z");
  EXPECT_EQ(json_timestamp_text(p->updated_at), "1970-01-01T12:00:00Z");
  EXPECT_EQ(p->text, std::string("a\0b", 3));
}

TEST(RowDecode, FolderAndUserRows) {
  FakeRow base;
  base.text("id", "x").text("user_id", "u").text("name", "n").null("color").integer("sort_order", 0)
      .integer("is_deleted", 7).null("deleted_at").integer("is_dirty", -1)
      .text("created_at", "2024-05-01T16:15:30+08:00").text("updated_at", "2024-05-01T08:15:30Z");
  auto c = category_from_row(base);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_FALSE(c->color);
  EXPECT_EQ(c->is_deleted, 7);
  EXPECT_EQ(c->is_dirty, -1);
  EXPECT_EQ(c->created_at, c->updated_at);
  EXPECT_EQ(phrase_group_from_row(base).error(), "no column found for name: category_id");
  base.null("category_id");
  auto g = phrase_group_from_row(base);
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->color, "");
  std::string json;
  phrase_group_to_json(*g, json);
  EXPECT_NE(json.find("\"color\":\"\""), std::string::npos);

  FakeRow user;
  user.text("id", "guest").null("email").text("display_name", "d").null("avatar_url").text("provider", "guest")
      .text("created_at", "2024-05-01T08:15:30.120+00:00").text("updated_at", "2024-05-01T08:15:30+00:00")
      .null("last_login_at");
  auto u = user_from_row(user);
  ASSERT_TRUE(u.ok()) << u.error();
  EXPECT_FALSE(u->last_login_at);
  EXPECT_EQ(json_timestamp_text(u->created_at), "2024-05-01T08:15:30.120Z");
  user.text("last_login_at", "2024-05-02T00:00:00+00:00");
  EXPECT_EQ(json_timestamp_text(*user_from_row(user)->last_login_at), "2024-05-02T00:00:00Z");

  FakeRow gif;
  gif.text("id", "r").text("user_id", "u").text("gif_id", "g").text("gif_url", "a").text("gif_title", "t")
      .text("gif_preview_url", "p").text("used_at", "2024-05-01T08:15:30Z");
  EXPECT_EQ(recent_gif_from_row(gif).error(), "no column found for name: created_at");
}

}  // namespace
}  // namespace pellorin::records
