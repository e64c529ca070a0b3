// The sheet import's reader, run for real on small workbooks made here, and
// the program's reading of what a reader answers (with a scripted watcher).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "records/json_value.h"
#include "sheet_reader/sheet_rows.h"

using namespace pellorin;
using namespace pellorin::sheet_reader;

namespace {

const std::string kReader = PELLORIN_BINARY_DIR "/pellorin-sheet-reader";

void put16(std::string& out, uint16_t v) { out += char(v & 0xff), out += char(v >> 8); }
void put32(std::string& out, uint32_t v) { put16(out, uint16_t(v & 0xffff)), put16(out, uint16_t(v >> 16)); }

// A ZIP package of stored parts, in the given order.
std::string zip(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out, directory;
  for (const auto& [name, data] : parts) {
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    uint32_t offset = out.size();
    put32(out, 0x04034b50), put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
    put32(out, crc), put32(out, data.size()), put32(out, data.size()), put16(out, name.size()), put16(out, 0);
    out += name + data;
    put32(directory, 0x02014b50), put16(directory, 20), put16(directory, 20), put16(directory, 0);
    put16(directory, 0), put16(directory, 0), put16(directory, 0), put32(directory, crc);
    put32(directory, data.size()), put32(directory, data.size()), put16(directory, name.size());
    put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0), put32(directory, 0);
    put32(directory, offset);
    directory += name;
  }
  uint32_t at = out.size();
  out += directory;
  put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, parts.size()), put16(out, parts.size());
  put32(out, directory.size()), put32(out, at), put16(out, 0);
  return out;
}

const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// An .xlsx of one sheet: `sheet_data` inside <sheetData>, `after` behind it;
// with `shared_texts` (the <si> items), a shared string table too.
std::string workbook(const std::string& sheet_data, const std::string& after = "",
                     const std::string& shared_texts = "") {
  std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
       "spreadsheetml.sheet.main+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\""
       "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                          kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel +
                              "\"><sheets><sheet name=\"Phrases\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg +
                                         "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
                                         "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + kMain + "\" xmlns:r=\"" +
                                       kRel + "\"><sheetData>" + sheet_data + "</sheetData>" + after + "</worksheet>"},
  };
  if (!shared_texts.empty()) {
    parts[0].second.insert(parts[0].second.rfind("</Types>"),
                           "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-"
                           "officedocument.spreadsheetml.sharedStrings+xml\"/>");
    parts[3].second.insert(parts[3].second.rfind("</Relationships>"),
                           std::string("<Relationship Id=\"rId2\" Type=\"") + kRel +
                               "/sharedStrings\" Target=\"sharedStrings.xml\"/>");
    parts.push_back({"xl/sharedStrings.xml",
                     std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kMain + "\">" + shared_texts + "</sst>"});
  }
  return zip(parts);
}

std::string cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// A heading at row `first`, then `phrases` rows from column B: a category, a
// group, no title, a text, and a fifth cell that the import never reads.
std::string rows_from(int first, int phrases) {
  std::string out;
  for (int r = first; r <= first + phrases; ++r) {
    std::string n = std::to_string(r);
    bool heading = r == first;
    out += "<row r=\"" + n + "\">" + cell("B" + n, heading ? "Category" : "C") + cell("C" + n, heading ? "Group" : "G") +
           (heading ? cell("D" + n, "Title") : "") + cell("E" + n, heading ? "Text" : "Text " + n) +
           cell("F" + n, "never read") + "</row>";
  }
  return out;
}

class SheetRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("sheet-rows-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  std::filesystem::path dir_;
};

size_t row_count(const SheetAnswer& a) {
  auto rows = json::parse(std::get<SheetRows>(a).json);
  return rows.ok() && rows->is_array() ? rows->as_array().size() : SIZE_MAX;
}

}  // namespace

TEST_F(SheetRowsTest, RowsComeFromTheUsedRangeWholeUpToTheCap) {
  struct Case {
    const char* name;
    int first_row, phrases;
    const char* refused;  // nullptr: read whole
  };
  const Case cases[] = {
      {"heading at row 1001", 1001, 19999, nullptr},
      {"heading at row 18001", 18001, 10000, nullptr},
      {"at the cap", 1, 20000, nullptr},
      {"one past the cap", 1, 20001, "rows"},
      {"one past the cap, far down", 30001, 20001, "rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_sheet_rows(file("s.xlsx", workbook(rows_from(c.first_row, c.phrases))), kReader,
                             platform::system_process_watcher());
    ASSERT_TRUE(r.ok()) << r.error();
    if (c.refused != nullptr) {
      ASSERT_TRUE(std::holds_alternative<SheetRefused>(*r));
      EXPECT_EQ(std::get<SheetRefused>(*r).reason, c.refused);
      EXPECT_EQ(std::get<SheetRefused>(*r).limit, 20000u);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<SheetRows>(*r));
    EXPECT_EQ(row_count(*r), size_t(c.phrases) + 1);
    auto rows = json::parse(std::get<SheetRows>(*r).json);
    const auto& all = rows->as_array();
    // From the first column of the used range, four columns, blanks kept in place.
    EXPECT_EQ(json::to_compact(all[0]), R"(["Category","Group","Title","Text"])");
    std::string last = std::to_string(c.first_row + c.phrases);
    EXPECT_EQ(json::to_compact(all.back()), R"(["C","G",null,"Text )" + last + R"("])");
  }
}

TEST_F(SheetRowsTest, TheCapCountsPhraseRowsOnly) {
  // From row 1: a heading, then phrases; every `gap`th a blank row after it;
  // then `notes` rows with a note in the title column only; then `stray`, a
  // cell of column A far below, or none.
  auto sheet = [](int phrases, int gap, int notes, int stray) {
    std::string out = "<row r=\"1\">" + cell("A1", "Category") + cell("D1", "Text") + "</row>";
    int r = 2;
    for (int i = 1; i <= phrases; ++i, ++r) {
      std::string n = std::to_string(r);
      out += "<row r=\"" + n + "\">" + cell("A" + n, "C") + cell("D" + n, "T" + n) + "</row>";
      if (gap > 0 && i % gap == 0) ++r;
    }
    for (int i = 0; i < notes; ++i, ++r) {
      std::string n = std::to_string(r);
      out += "<row r=\"" + n + "\">" + cell("C" + n, "note") + "</row>";
    }
    if (stray > 0) out += "<row r=\"" + std::to_string(stray) + "\">" + cell("A" + std::to_string(stray), "end") + "</row>";
    return out;
  };
  struct Case {
    const char* name;
    std::string rows;
    bool refused;
  };
  const Case cases[] = {
      {"19,000 phrases, a blank row after every ten", sheet(19000, 10, 0, 0), false},
      {"100 phrases, a stray cell in row 30,000", sheet(100, 0, 0, 30000), false},
      {"100 phrases, 25,000 notes below", sheet(100, 0, 25000, 0), false},
      {"20,000 phrases among blank rows, a stray cell below", sheet(20000, 7, 0, 60000), false},
      {"20,001 phrases among blank rows", sheet(20001, 7, 0, 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_sheet_rows(file("s.xlsx", workbook(c.rows)), kReader, platform::system_process_watcher());
    ASSERT_TRUE(r.ok()) << r.error();
    if (c.refused) {
      EXPECT_EQ(answer_json(*r), R"({"refused":"rows","limit":20000})");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<SheetRows>(*r)) << answer_json(*r);
  }
}

TEST_F(SheetRowsTest, ALoneSurrogateStaysInItsTextAsAnEscape) {
  // A text may hold half of a pair (its escape in the XML); the rows go on
  // with it escaped, never as bytes that are no UTF-8, and the rows around it
  // are read as they are.
  std::string rows = "<row r=\"1\">" + cell("A1", "Category") + cell("D1", "Text") + "</row>" +
                     "<row r=\"2\">" + cell("A2", "C") + cell("D2", "lead _xD83D_ alone") + "</row>" +
                     "<row r=\"3\">" + cell("A3", "C") + cell("D3", "&#xDC00; trail") + "</row>" +
                     "<row r=\"4\">" + cell("A4", "C") + cell("D4", "pair &#x1F600;") + "</row>";
  auto r = read_sheet_rows(file("s.xlsx", workbook(rows)), kReader, platform::system_process_watcher());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r), "{\"rows\":[[\"Category\",null,null,\"Text\"],[\"C\",null,null,\"lead \\ud83d alone\"],"
                             "[\"C\",null,null,\"\\udc00 trail\"],[\"C\",null,null,\"pair \xF0\x9F\x98\x80\"]]}");
}

TEST_F(SheetRowsTest, HostileAndBrokenFilesAreRefusedOrFail) {
  SheetLimits limits;
  limits.max_memory_bytes = 512ull << 20;
  std::string heading = "<row r=\"1\">" + cell("A1", "Category") + "</row>";
  struct Case {
    const char* name;
    std::string file, bytes;
    const char* refused;  // or the end of the failure's text
    bool is_refusal;
  };
  const Case cases[] = {
      {"a hyperlink over the whole sheet", "link.xlsx",
       workbook(heading, "<hyperlinks><hyperlink ref=\"A1:XFD1048576\" r:id=\"rId9\"/></hyperlinks>"), "memory", true},
      {"text that is no workbook", "notes.xls", "Category,Group,Title,Text\nA,B,C,D\n", ": The file is not a workbook",
       false},
      {"a ZIP under the newer name is needed", "table.xlsx", "<table><tr><td>A</td></tr></table>",
       ": The file is not a workbook", false},
      {"a broken package", "broken.xlsx", "PK\x03\x04 and nothing a package holds", "", false},
      // SheetJS decodes UTF-8 first: the byte before ">" takes it into its
      // character, and the text would be read as comma-separated values.
      {"text whose first tag ends in a broken character", "tag.xls", "<a\xC3>Category,Group,Title,Text\nA,B,C,D\n",
       ": The file is not a workbook", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = file(c.file, c.bytes);
    auto r = read_sheet_rows(path, kReader, platform::system_process_watcher(), limits);
    if (c.is_refusal) {
      ASSERT_TRUE(r.ok()) << r.error();
      ASSERT_TRUE(std::holds_alternative<SheetRefused>(*r));
      EXPECT_EQ(std::get<SheetRefused>(*r).reason, c.refused);
      EXPECT_EQ(std::get<SheetRefused>(*r).limit, limits.max_memory_bytes);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().starts_with("Failed to read " + path + ": ")) << r.error();
      EXPECT_TRUE(r.error().ends_with(c.refused)) << r.error();
    }
  }
}

TEST_F(SheetRowsTest, TextSheetsAreReadAndSizesCapped) {
  std::string html = "<html><body><table><tr><td>Category</td><td>Group</td><td>Title</td><td>Text</td></tr>"
                     "<tr><td>C</td><td>G</td><td>T</td><td>Hello</td></tr></table></body></html>";
  auto r = read_sheet_rows(file("table.xls", html), kReader, platform::system_process_watcher());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r), R"({"rows":[["Category","Group","Title","Text"],["C","G","T","Hello"]]})");

  SheetLimits small;
  small.max_file_bytes = html.size() - 1;
  r = read_sheet_rows(file("table.xls", html), kReader, platform::system_process_watcher(), small);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r), R"({"refused":"file_size","limit":)" + std::to_string(html.size() - 1) + "}");

  small = SheetLimits{};
  small.max_text_bytes = 20;
  r = read_sheet_rows(file("table.xls", html), kReader, platform::system_process_watcher(), small);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r), R"({"refused":"text","limit":20})");
}

namespace {

// A watcher that answers what it is given, for the reading of answers.
class ScriptedWatcher : public platform::ProcessWatcher {
 public:
  explicit ScriptedWatcher(platform::ProcessOutcome outcome) : outcome_(std::move(outcome)) {}
  Result<platform::ProcessOutcome> run(const platform::ProcessRequest&) override { return outcome_; }

 private:
  platform::ProcessOutcome outcome_;
};

}  // namespace

TEST_F(SheetRowsTest, WhatTheReaderAnswersIsTakenOnlyWhenItIsRows) {
  using platform::ProcessEnd;
  const std::string kNoRows = "the sheet reader answered what is no rows: ";
  struct Case {
    const char* name;
    ProcessEnd end;
    int exit_code;
    std::string output;
    std::string answer;  // the page's answer, or "fails: " and what follows "Failed to read <path>: "
  };
  const Case cases[] = {
      {"rows", ProcessEnd::Exited, 0, "rows\n[[\"a\",1,true,null],[]]", R"({"rows":[["a",1,true,null],[]]})"},
      {"no rows at all", ProcessEnd::Exited, 0, "rows\n[]", R"({"rows":[]})"},
      {"a refusal for rows", ProcessEnd::Exited, 0, "refused rows 20000\n", R"({"refused":"rows","limit":20000})"},
      {"past the memory bound", ProcessEnd::Memory, 0, "", R"({"refused":"memory","limit":1073741824})"},
      {"no progress at work", ProcessEnd::Time, 0, "", R"({"refused":"time","limit":30})"},
      {"no progress waiting", ProcessEnd::Waiting, 0, "", R"({"refused":"time","limit":120})"},
      {"a nested value", ProcessEnd::Exited, 0, "rows\n[[{\"x\":1}]]", "fails: " + kNoRows + "expected a value at line 1 column 2"},
      {"script after the rows", ProcessEnd::Exited, 0, "rows\n[[1]]</script>", "fails: " + kNoRows + "trailing characters at line 1 column 6"},
      {"invalid UTF-8", ProcessEnd::Exited, 0, "rows\n[[\"\xff\"]]", "fails: " + kNoRows + "invalid unicode code point at line 1 column 4"},
      {"a surrogate as bytes", ProcessEnd::Exited, 0, "rows\n[[\"\xed\xa0\x80\"]]", "fails: " + kNoRows + "invalid unicode code point at line 1 column 5"},
      {"lone surrogate escapes", ProcessEnd::Exited, 0, R"(rows
[["\ud800","a\udc00b","\ud83d\ude00","\"\\\/\b\f\n\r\t"]])",
       R"({"rows":[["\ud800","a\udc00b","\ud83d\ude00","\"\\\/\b\f\n\r\t"]]})"},
      {"a broken escape", ProcessEnd::Exited, 0, R"(rows
[["\u12G4"]])", "fails: " + kNoRows + "invalid escape at line 1 column 7"},
      {"an unknown escape", ProcessEnd::Exited, 0, R"(rows
[["\x41"]])", "fails: " + kNoRows + "invalid escape at line 1 column 5"},
      {"a protected workbook", ProcessEnd::Exited, 0, "refused protected 0\n", R"({"refused":"protected","limit":0})"},
      {"an unknown refusal", ProcessEnd::Exited, 0, "refused everything 1\n", "fails: the sheet reader answered what cannot be read"},
      {"a reader's own failure", ProcessEnd::Exited, 0, "error The workbook has no sheet\n", "fails: The workbook has no sheet"},
      {"a crash", ProcessEnd::Signalled, 11, "rows\n[]", "fails: the sheet reader ended by signal 11"},
      {"a failed exit", ProcessEnd::Exited, 3, "", "fails: the sheet reader failed (3): no answer"},
  };
  std::string path = file("s.xlsx", "PK");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ProcessOutcome o;
    o.end = c.end, o.exit_code = c.exit_code, o.output = c.output;
    ScriptedWatcher watcher(o);
    auto r = read_sheet_rows(path, kReader, watcher);
    if (c.answer.starts_with("fails: ")) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "Failed to read " + path + ": " + c.answer.substr(7));
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(answer_json(*r), c.answer);
    }
  }
}

TEST_F(SheetRowsTest, CellsAndSharedTextsOfEveryFormAreReadAlike) {
  // The reader takes the usual forms of a cell and of a shared text by plain
  // scans and leaves any other to SheetJS's own reading; each form here comes
  // out as SheetJS reads it, the unusual beside the usual.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // {the text cell, its shared text where it refers to one}
      {"<c r=\"D2\" t=\"str\"><v>plain value</v></c>", ""},
      {"<c r=\"D3\" t=\"str\"><v>a &amp; b &lt;c&gt;</v></c>", ""},
      {"<c r=\"D4\" t=\"str\"><v>code _x0041_ unit</v></c>", ""},
      {"<c r=\"D5\" t=\"str\"><v><![CDATA[in <cdata> & raw]]></v></c>", ""},
      {"<c r='D6' t='str'><v>single quotes</v></c>", ""},
      {"<c R=\"D7\" T=\"str\"><v>capital names</v></c>", ""},
      {"<c r=\"D8\" t=\"str\" ><v>a blank before the end</v></c>", ""},
      {"<c r=\"D9\" t=\"str\"><v xml:space=\"preserve\"> v with attributes</v></c>", ""},
      {"<c r=\"D10\" t=\"str\"><f>\"with \"&amp;\"formula\"</f><v>with formula</v></c>", ""},
      {"<c r=\"D11\" t=\"str\"><v>line&#10;end&#13;</v></c>", ""},
      {"<c r=\"D12\" s=\"1\" t=\"str\"><v>with a style</v></c>", ""},
      {"<c r=\"D13\" t=\"s\"><v>0</v></c>", "<si><t>shared plain</t></si>"},
      {"<c r=\"D14\" t=\"s\"><v>1</v></c>", "<si><t xml:space=\"preserve\"> padded </t></si>"},
      {"<c r=\"D15\" t=\"s\"><v>2</v></c>", "<si><r><t>rich</t></r><r><rPr><b/></rPr><t> text</t></r></si>"},
      {"<c r=\"D16\" t=\"s\"><v>3</v></c>", "<si><t>x &amp; y _x0042_</t></si>"},
      {"<c r=\"D17\" t=\"s\"><v>4</v></c>", "<si><t>a<b/>c</t></si>"},
      {"<c r=\"D18\" t=\"s\"><v> 5 </v></c>", "<si><t>index with blanks</t></si>"},
  };
  std::string rows = "<row r=\"1\">" + cell("A1", "Category") + cell("D1", "Text") + "</row>";
  std::string shared;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string n = std::to_string(i + 2);
    rows += "<row r=\"" + n + "\">" + cell("A" + n, "C") + cases[i].first + "</row>";
    shared += cases[i].second;
  }
  auto r = read_sheet_rows(file("forms.xlsx", workbook(rows, "", shared)), kReader, platform::system_process_watcher());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(answer_json(*r),
            "{\"rows\":[[\"Category\",null,null,\"Text\"],[\"C\",null,null,\"plain value\"],"
            "[\"C\",null,null,\"a & b <c>\"],[\"C\",null,null,\"code A unit\"],[\"C\",null,null,\"in <cdata> & raw\"],"
            "[\"C\",null,null,\"single quotes\"],[\"C\",null,null,\"capital names\"],"
            "[\"C\",null,null,\"a blank before the end\"],[\"C\",null,null,\" v with attributes\"],"
            "[\"C\",null,null,\"with formula\"],[\"C\",null,null,\"line\\nend\\r\"],[\"C\",null,null,\"with a style\"],"
            "[\"C\",null,null,\"shared plain\"],[\"C\",null,null,\" padded \"],[\"C\",null,null,\"rich text\"],"
            "[\"C\",null,null,\"x & y B\"],[\"C\",null,null,\"a<b/>c\"],[\"C\",null,null,\"index with blanks\"]]}");
}
