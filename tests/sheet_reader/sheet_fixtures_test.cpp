// The reader on workbooks that LibreOffice, Gnumeric and the program's own
// writer made (fixtures/, made by fixtures/make_fixtures.py): each is read as
// the program that reads it best reads it. Beside every fixture lies what that
// program read from its first sheet, as CSV.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/json_value.h"
#include "sheet_reader/sheet_rows.h"

using namespace pellorin;
using namespace pellorin::sheet_reader;

namespace {

const std::string kReader = PELLORIN_BINARY_DIR "/pellorin-sheet-reader";
const std::filesystem::path kFixtures = PELLORIN_SOURCE_DIR "/tests/sheet_reader/fixtures";

using Rows = std::vector<std::vector<std::string>>;

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string gunzip(const std::filesystem::path& path) {
  gzFile z = gzopen(path.c_str(), "rb");
  std::string out;
  char buffer[65536];
  for (int n; z != nullptr && (n = gzread(z, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  if (z != nullptr) gzclose(z);
  return out;
}

// CSV as LibreOffice and Gnumeric write it: fields in double quotes where
// they hold a separator, a quote or a line break.
Rows parse_csv(const std::string& text) {
  Rows rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    any = true;
    if (quoted) {
      if (c != '"') field += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(field), field.clear();
    } else if (c == '\n') {
      row.push_back(field), field.clear();
      rows.push_back(row), row.clear();
      any = false;
    } else if (c != '\r') {
      field += c;
    }
  }
  if (any) row.push_back(field), rows.push_back(row);
  return rows;
}

Rows expected_rows(const std::string& fixture) {
  auto plain = kFixtures / (fixture + ".expected.csv");
  if (std::filesystem::exists(plain)) return parse_csv(file_bytes(plain));
  return parse_csv(gunzip(kFixtures / (fixture + ".expected.csv.gz")));
}

// A cell as text, the way a CSV shows it: nothing for an empty cell.
std::string shown(const json::Value& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.as_string();
  if (v.is_bool()) return json::to_compact(v) == "true" ? "TRUE" : "FALSE";
  return json::to_compact(v);
}

// The four columns the import reads, every row padded to them.
std::vector<std::string> four(std::vector<std::string> row) {
  row.resize(4);
  return row;
}

// Read by a reader started for it, or by one started ahead (warm), which has
// read a sheet of its own before the file came.
Rows read_rows(const std::string& fixture, bool warm = false) {
  if (warm) warm_sheet_reader(kReader, platform::system_process_watcher());
  auto r = read_sheet_rows((kFixtures / fixture).string(), kReader, platform::system_process_watcher());
  EXPECT_TRUE(r.ok()) << r.error();
  if (!r.ok() || !std::holds_alternative<SheetRows>(*r)) {
    ADD_FAILURE() << fixture << ": no rows";
    return {};
  }
  auto parsed = json::parse(std::get<SheetRows>(*r).json);
  EXPECT_TRUE(parsed.ok());
  Rows rows;
  for (const auto& row : parsed->as_array()) {
    std::vector<std::string> cells;
    for (const auto& cell : row.as_array()) cells.push_back(shown(cell));
    rows.push_back(cells);
  }
  return rows;
}

size_t text_rows(const Rows& rows) {
  size_t n = 0;
  for (size_t i = 1; i < rows.size(); ++i) n += rows[i].size() > 3 && !rows[i][3].empty();
  return n;
}

}  // namespace

TEST(SheetFixturesTest, EachIsReadAsTheProgramThatReadsItBestReadsIt) {
  struct Exception {
    size_t row, column;  // counted from 1
    const char* read;    // what the reader takes there
  };
  struct Case {
    const char* fixture;
    size_t phrases;  // rows with a text after the heading
    std::vector<Exception> except;
  };
  const Case cases[] = {
      // LibreOffice's .xls keeps the text results of formulas as 0.
      {"lo_formula_texts.xls", 22, {}},
      // Gnumeric's .xls, the program's own export saved again by Gnumeric.
      {"gnumeric_whole.xls", 160, {}},
      // Gnumeric wrote one text of its string table short; from there on
      // Gnumeric reads no more texts (the expected rows are Gnumeric's; past
      // the damage LibreOffice reads junk). Of the damaged text itself Gnumeric
      // keeps a fragment of junk, the reader nothing.
      {"gnumeric_damaged.xls", 144, {{146, 3, ""}}},
      // Declares A1:D10 over 51 rows.
      {"stale_dimension.xlsx", 50, {}},
      // Numeric character references outside the basic plane, in the shared
      // strings, in a cell's own text, and in an HTML table saved as .xls.
      {"astral_refs.xlsx", 3, {}},
      {"astral_refs_html.xls", 2, {}},
      // Blank rows, and a cell far below (A30000), under the row cap.
      {"far_cell.xlsx", 100, {}},
      // 25,000 notes below the phrases, in the title column.
      {"notes_below.xlsx", 100, {}},
      // The page's own writer: the texts as written, escapes, line breaks and
      // scripts alike (the expected rows are the ones it was given).
      {"own_export.xlsx", 9, {}},
  };
  for (const auto& c : cases) for (bool warm : {false, true}) {
    SCOPED_TRACE(std::string(c.fixture) + (warm ? ", warm" : ""));
    Rows got = read_rows(c.fixture, warm);
    Rows want = expected_rows(c.fixture);
    for (const auto& e : c.except) {
      ASSERT_LT(e.row - 1, want.size());
      want[e.row - 1].resize(std::max(want[e.row - 1].size(), e.column));
      want[e.row - 1][e.column - 1] = e.read;
    }
    // Blank rows at the end are left out of the reader's rows.
    while (!want.empty() && four(want.back()) == four({})) want.pop_back();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(four(got[i]), four(want[i])) << "row " << i + 1;
    EXPECT_EQ(text_rows(got), c.phrases);
  }
}

TEST(SheetFixturesTest, ProtectedWorkbooksAreRefusedByName) {
  // An .xls that LibreOffice saved under a password, and an encrypted .xlsx.
  for (const char* fixture : {"protected.xls", "encrypted.xlsx"}) {
    SCOPED_TRACE(fixture);
    warm_sheet_reader(kReader, platform::system_process_watcher());
    auto r = read_sheet_rows((kFixtures / fixture).string(), kReader, platform::system_process_watcher());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(answer_json(*r), R"({"refused":"protected","limit":0})");
  }
}
