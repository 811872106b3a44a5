// racelog-db export and import: the weights and factor names as a CSV
// table, written as the worksheet shows them and stored as its save would
// store them; every table the worksheet could not have shown is refused
// with its line and reason, the set untouched.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/support/db_tool.h"
#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"
#include "records/check/file_set_check.h"
#include "records/file/posix_file_env.h"
#include "records/store/record_store.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;
namespace fs = std::filesystem;

// The record stored in `dir`, read through the layer.
WeightsRecord stored_record(const fs::path& dir) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  WeightsRecord rec;
  {
    records::PosixFileEnv env;
    records::StdConsole console;
    records::RecordStore store(env, console);
    records::FileSetDef set = records::racelog_file_set();
    EXPECT_EQ(store.INTISAM(10, 6, 4), 0);
    EXPECT_EQ(store.OPNIFIL(set), 0);
    EXPECT_EQ(store.FRSREC(0, rec.data()), 0);
    store.close_all_files();
  }
  fs::current_path(previous);
  return rec;
}

bool sound(const fs::path& dir) {
  records::PosixFileEnv env;
  return records::check_file_set(env, records::racelog_file_set(), dir.string()).empty();
}

// The defaults' table as export writes it.
std::string default_table() {
  std::string t = "factor,weight\r\n";
  for (std::string_view name : kDefaultFactorNames) t += std::string(name) + ",1.0\r\n";
  return t;
}

// A table of the defaults with row `row` (1 to 13) replaced by `line`, LF line ends.
std::string table_with(int row, const std::string& line) {
  std::string t = "factor,weight\n";
  for (int r = 0; r < kFactorCount; ++r)
    t += (r + 1 == row ? line : std::string(kDefaultFactorNames[r]) + ",1.0") + "\n";
  return t;
}

TEST(WeightsExchange, ExportShowsWhatTheWorksheetSavedAndImportStoresWhatItWouldSave) {
  ScratchDir from;
  store_first_run();
  {
    // Row 0 renamed (a comma and quotes, which the table must quote), and
    // "Early Speed" given -12.3, typed into the worksheet and saved.
    WorksheetHarness h;
    h.start();
    h.terminal.add_keys({key::kHome, key::kF5});
    h.terminal.add_text("Pace, \"early\"");
    h.terminal.add_key(key::kTab);
    for (int i = 0; i < 6; ++i) h.terminal.add_key(key::kDown);
    h.terminal.add_text("-12.3");
    h.terminal.add_key(key::kTab);
    h.run({key::kF10});
    h.sheet.save_weights();
  }
  const ToolResult exported = run_racelog_db({"export", from.path().string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  std::string expected = default_table();
  expected.replace(expected.find("Post Position,1.0"), 17, "\"Pace, \"\"early\"\"\",1.0");
  expected.replace(expected.find("Early Speed,1.0"), 15, "Early Speed,-12.3");
  EXPECT_EQ(exported.out, expected);
  EXPECT_EQ(exported.err, "");

  // Into a directory without a set: the import creates it.
  ScratchDir to;
  const ToolResult imported = run_racelog_db({"import", to.path().string(), "-"}, exported.out);
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, to.path().string() +
                              ": the weights and factor names of - are stored in a new file set racelog\n");
  EXPECT_TRUE(sound(to.path()));
  const WeightsRecord a = stored_record(from.path()), b = stored_record(to.path());
  for (int r = 0; r < kFactorCount; ++r) {
    EXPECT_EQ(b.name(r), a.name(r)) << r;
    EXPECT_EQ(std::bit_cast<uint64_t>(b.weight(r)), std::bit_cast<uint64_t>(a.weight(r))) << r;
  }
  EXPECT_EQ(run_racelog_db({"export", to.path().string()}).out, exported.out);

  {
    // The worksheet in the new set shows what was imported.
    WorksheetHarness h;
    h.start();
    h.run({key::kEsc});
    EXPECT_EQ(h.text(7, 0, 20), "Pace, \"early\"       ");
    EXPECT_EQ(h.text(13, 21, 5), "-12.3");
  }

  // A second import rewrites the one record.
  const ToolResult again = run_racelog_db({"import", "-"}, table_with(2, "Box,  7 "), to.path().string());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, ".: the weights and factor names of - are stored\n");
  EXPECT_EQ(stored_record(to.path()).weight(1), 7.0);
  EXPECT_TRUE(sound(to.path()));
}

TEST(WeightsExchange, NamesAreCodePage437InTheRecordAndUtf8InTheTable) {
  ScratchDir dir;
  // Trailing blanks are dropped as the name cell drops them; leading ones stay.
  const std::string table = table_with(3, "\"  Grädé ░ ½  \",1.5");
  const ToolResult r = run_racelog_db({"import", "-"}, table, dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stored_record(dir.path()).name(2),
            "  Gr\x84"
            "d\x82 \xB0 \xAB");
  std::string expected = default_table();
  expected.replace(expected.find("Average Time,1.0"), 16, "\"  Grädé ░ ½\",1.5");
  EXPECT_EQ(run_racelog_db({"export"}, "", dir.path().string()).out, expected);
}

struct BadTable {
  std::string text;
  int line;
  const char* reason;
};

// Each table refused, with the line and reason, and nothing changed: not
// the set there, and no set made where there was none.
TEST(WeightsExchange, TablesTheWorksheetCouldNotShowAreRefusedWithTheirLine) {
  std::string fourteen = table_with(0, "");
  fourteen += "Extra,1.0\n";
  std::string twelve = table_with(0, "");
  twelve.erase(twelve.rfind("Collision"));
  const BadTable cases[] = {
      {"", 1,
       "the file is empty; the first line must read factor,weight (or factor;weight, or the two separated by "
       "a tab)"},
      {"name,weight\n" + table_with(0, "").substr(14), 1,
       "the first line must read factor,weight (or factor;weight, or the two separated by a tab)"},
      {twelve, 14, "only 12 factor rows; the worksheet has 13"},
      {fourteen, 15, "a row more than the worksheet's 13 factors"},
      {table_with(2, "Box Preference Ratings,1.0"), 3, "the name has 22 characters; at most 20 fit"},
      {table_with(4, "Best Time €,1.0"), 5, "the name holds U+20AC, which code page 437 does not have"},
      {table_with(4, "\"Best\tTime\",1.0"), 5, "the name holds U+0009, which code page 437 does not have"},
      {table_with(4, "Best \xFF Time,1.0"), 5, "the name is not UTF-8 text (save the table as CSV in UTF-8)"},
      {table_with(5, "Recent Ability,1000.0"), 6, "the weight \"1000.0\" is outside -99.9 to 999.9"},
      {table_with(5, "Recent Ability,-100"), 6, "the weight \"-100\" is outside -99.9 to 999.9"},
      {table_with(5, "Recent Ability,999.96"), 6, "the weight \"999.96\" is outside -99.9 to 999.9"},
      {table_with(5, "Recent Ability,-99.951"), 6, "the weight \"-99.951\" is outside -99.9 to 999.9"},
      {table_with(6, "Break,1e2"), 7, "the weight \"1e2\" is not a number"},
      {table_with(6, "Break,one"), 7, "the weight \"one\" is not a number"},
      {table_with(6, "Break,"), 7, "the row has no weight"},
      {table_with(7, "Early Speed,1.0,2.0"), 8,
       "the row has 3 fields; a row has two, the factor's name and its weight"},
      {table_with(7, "Early Speed"), 8,
       "the row has 1 field; a row has two, the factor's name and its weight"},
      {table_with(8, "Middle \"Speed\",1.0"), 9, "a quote inside a field that does not begin with one"},
      {table_with(8, "\"Middle\" Speed,1.0"), 9, "text after the closing quote of a field"},
      {table_with(13, "\"Collision Avoidance,1.0"), 14, "a quoted field is not closed"},
      // A quoted line end is part of its field, and the lines after it count on.
      {table_with(9, "\"Late\nSpeed\",1.0"), 10, "the name holds U+000A, which code page 437 does not have"},
      {table_with(2, "Box,\"1.0\n\"") + "", 3, "the weight \"1.0\\n\" is not a number"},
      // Control bytes are shown escaped, a NUL too, so the message is whole.
      {table_with(2, std::string("Box,1.0\0;", 9)), 3, "the weight \"1.0\\0;\" is not a number"},
      {table_with(2, "Box,1.0\x01\x7F"), 3, "the weight \"1.0\\x01\\x7F\" is not a number"},
      // A decimal comma is read only where the comma cannot separate.
      {table_with(2, "Box,\"2,5\""), 3, "the weight \"2,5\" is not a number"},
      // Empty rows are left out only after the last factor.
      {[] {
         std::string t = table_with(0, "");
         return t.insert(t.find("Box"), ",\n");
       }(),
       3, "the row has no weight"},
      {table_with(0, "") + "\n\nExtra,1.0\n", 15, "a row more than the worksheet's 13 factors"},
      // A stray CR in a file of LF lines is no line end.
      {table_with(3, "Average\rTime,1.0"), 4, "a carriage return that does not end the line"},
      // UTF-16 and UTF-32 that do not hold whole characters.
      {std::string("\xFF\xFE"
                   "f\0a\0c",
                   7),
       1,
       "the UTF-16LE text ends in the middle of a character; save the table "
       "as CSV in UTF-8 and import that"},
      {std::string("\xFE\xFF\0f\0\n\xDC\x00", 8), 2,
       "the UTF-16BE text holds half a surrogate pair; save the "
       "table as CSV in UTF-8 and import that"},
      {std::string("\xFF\xFE\0\0\0\0\x11\0", 8), 1,
       "the UTF-32LE text holds a value that is no character; "
       "save the table as CSV in UTF-8 and import that"},
      {[] {
         std::string t = table_with(2, "\"Box\nPreference\"");
         return t.replace(t.find("Average Time,1.0"), 16, "Average Time,x");
       }(),
       3, "the row has 1 field; a row has two, the factor's name and its weight"},
  };
  ScratchDir empty;
  ScratchDir dir;
  store_first_run();
  const std::vector<uint8_t> dat = dir.read("racelog.dat"), idx = dir.read("racelog.idx");
  const fs::path table = dir.path() / "table.csv";
  for (const BadTable& c : cases) {
    SCOPED_TRACE(c.reason);
    {
      std::ofstream out(table, std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    for (const fs::path& where : {dir.path(), empty.path()}) {
      const ToolResult r = run_racelog_db({"import", where.string(), table.string()});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "racelog-db: " + table.string() + ":" + std::to_string(c.line) + ": " + c.reason +
                           "; nothing stored\n");
    }
    EXPECT_EQ(dir.read("racelog.dat"), dat);
    EXPECT_EQ(dir.read("racelog.idx"), idx);
    EXPECT_TRUE(fs::is_empty(empty.path()));
  }
}

// A table as a spreadsheet saves it: the rows (name, weight as the cell
// shows it), the separator, the line end, and what comes around them.
struct SheetTable {
  const char* what;
  char separator;
  const char* line_end;
  std::vector<std::pair<std::string, std::string>> rows;  // in UTF-8
  std::string trailer;                                    // after the last row
  enum Encoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be, kUtf32Le } encoding;
  std::vector<double> stored;  // the weights the record gets
};

// The code points of UTF-8 text (the test's own tables: well formed).
std::u32string code_points(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string encoded(const std::string& utf8, SheetTable::Encoding e) {
  const auto unit = [](std::string& out, uint32_t v, int size, bool little) {
    for (int i = 0; i < size; ++i) {
      const int shift = little ? 8 * i : 8 * (size - 1 - i);
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  std::string out;
  switch (e) {
    case SheetTable::kUtf8:
      return utf8;
    case SheetTable::kUtf8Bom:
      return "\xEF\xBB\xBF" + utf8;
    case SheetTable::kUtf16Le:
    case SheetTable::kUtf16Be: {
      const bool little = e == SheetTable::kUtf16Le;
      unit(out, 0xFEFF, 2, little);
      for (const char32_t cp : code_points(utf8)) {
        if (cp >= 0x10000) {
          unit(out, 0xD800 + ((cp - 0x10000) >> 10), 2, little);
          unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), 2, little);
        } else {
          unit(out, cp, 2, little);
        }
      }
      return out;
    }
    case SheetTable::kUtf32Le:
      unit(out, 0xFEFF, 4, true);
      for (const char32_t cp : code_points(utf8)) unit(out, cp, 4, true);
      return out;
  }
  return out;
}

// Thirteen rows: the defaults' names, weight 1 in the sheet's own form,
// with the first four rows given.
std::vector<std::pair<std::string, std::string>> sheet_rows(
    std::vector<std::pair<std::string, std::string>> first, const std::string& one) {
  for (size_t r = first.size(); r < kFactorCount; ++r)
    first.emplace_back(std::string(kDefaultFactorNames[r]), one);
  return first;
}

// Tables as LibreOffice and Excel save them, in English and German
// locales, are stored as the worksheet would store the weights typed into
// its cells: rounded to one decimal as the cell rounds (to the nearest
// tenth of the value as a double: 2.25, an exact tie, to the even 2.2;
// 0.15, a little below, to 0.1).
TEST(WeightsExchange, TablesAsSpreadsheetsSaveThemAreStoredAsTyped) {
  const std::vector<double> rounded = {2.5, 0.3, 12.3, 12.4};
  const SheetTable cases[] = {
      {"LibreOffice, English: two decimals, LF", ',', "\n",
       sheet_rows(
           {{"Post Position", "2.50"}, {"Box", "0.333333333"}, {"Avg Time", "12.34"}, {"Speed", "12.36"}},
           "1.00"),
       "", SheetTable::kUtf8, rounded},
      {"LibreOffice, English: empty rows of the sheet after the table", ',', "\n",
       sheet_rows({{"Post Position", "2.5"}, {"Box", ".3"}, {"Avg Time", "12.3"}, {"Speed", "12.4"}}, "1"),
       ",\n,\n\n", SheetTable::kUtf8, rounded},
      {"Excel, English, CSV UTF-8: mark, CRLF, blank lines at the end", ',', "\r\n",
       sheet_rows({{"Post Position", "2.5"}, {"Grädé ½", "0.33"}, {"Avg Time", "12.34"}, {"Speed", "12.36"}},
                  "1"),
       "\r\n\r\n", SheetTable::kUtf8Bom, rounded},
      {"Excel, German, CSV UTF-8: semicolons, decimal comma, CRLF", ';', "\r\n",
       sheet_rows({{"Post Position", "2,5"}, {"Grädé ½", "0,33"}, {"Avg Time", "12,34"}, {"Speed", "12,36"}},
                  "1"),
       ";\r\n", SheetTable::kUtf8Bom, rounded},
      {"LibreOffice, German: semicolons, decimal comma, LF, a name with a semicolon",
       ';',
       "\n",
       sheet_rows({{"\"Post; Position\"", "2,50"}, {"Box", "-0,25"}, {"Avg Time", "12,3"}, {"Speed", "0,15"}},
                  "1,00"),
       "",
       SheetTable::kUtf8,
       {2.5, -0.2, 12.3, 0.1}},
      {"Excel, Unicode Text (German): UTF-16LE, tabs, decimal comma, CRLF", '\t', "\r\n",
       sheet_rows({{"Post Position", "2,5"}, {"Grädé ½", "0,333"}, {"Avg Time", "12,34"}, {"Speed", "12,36"}},
                  "1"),
       "", SheetTable::kUtf16Le, rounded},
      {"LibreOffice, Unicode (UTF-16) English: UTF-16BE, commas",
       ',',
       "\n",
       sheet_rows({{"Post Position", "2.5"}, {"Box", "0.25"}, {"Avg Time", "12.34"}, {"Speed", "12.36"}},
                  "1"),
       "\n",
       SheetTable::kUtf16Be,
       {2.5, 0.2, 12.3, 12.4}},
      {"UTF-32LE with tabs and decimal points", '\t', "\n",
       sheet_rows({{"Post Position", "2.5"}, {"Box", "0.3"}, {"Avg Time", "12.3"}, {"Speed", "12.4"}}, "1"),
       "", SheetTable::kUtf32Le, rounded},
      {"Excel for Mac, old: CR alone", ',', "\r",
       sheet_rows({{"Post Position", "2.5"}, {"Box", "0.3"}, {"Avg Time", "12.3"}, {"Speed", "12.4"}}, "1.0"),
       "\r", SheetTable::kUtf8, rounded},
  };
  for (const SheetTable& c : cases) {
    SCOPED_TRACE(c.what);
    std::string utf8 = std::string("factor") + c.separator + "weight" + c.line_end;
    for (const auto& [name, weight] : c.rows) utf8 += name + c.separator + weight + c.line_end;
    utf8 += c.trailer;
    ScratchDir dir;
    const ToolResult r = run_racelog_db({"import", dir.path().string(), "-"}, encoded(utf8, c.encoding));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sound(dir.path()));
    const WeightsRecord stored = stored_record(dir.path());
    for (int row = 0; row < kFactorCount; ++row) {
      const double expected = row < 4 ? c.stored[static_cast<size_t>(row)] : 1.0;
      EXPECT_EQ(std::bit_cast<uint64_t>(stored.weight(row)), std::bit_cast<uint64_t>(expected))
          << "row " << row << ": " << stored.weight(row);
    }
    EXPECT_EQ(stored.name(0), c.rows[0].first == "\"Post; Position\"" ? "Post; Position" : "Post Position");
    if (c.rows[1].first == "Grädé ½") {
      EXPECT_EQ(stored.name(1),
                "Gr\x84"
                "d\x82 \xAB");
    }
    // export is unchanged: commas, points, UTF-8, CRLF.
    const std::string exported = run_racelog_db({"export", dir.path().string()}).out;
    EXPECT_EQ(exported.rfind("factor,weight\r\n", 0), 0u) << exported;
    const std::string second = exported.substr(exported.find("\r\n") + 2);
    EXPECT_EQ(second.substr(second.find(',') + 1, second.find("\r\n") - second.find(',') - 1), "2.5");
  }
}

// The example that the package carries is a table import takes, and export
// gives it back byte for byte.
TEST(WeightsExchange, TheExampleTableImportsAndExportsAsItIs) {
  ScratchDir dir;
  const std::string example = RACELOG_SOURCE_DIR "/examples/weights.csv";
  const ToolResult r = run_racelog_db({"import", dir.path().string(), example});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(example, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(run_racelog_db({"export", dir.path().string()}).out, text);
  EXPECT_NE(text, default_table());
}

// The tables at the edges of what the worksheet shows are stored: a name of
// exactly 20 characters, the highest and the lowest weight.
TEST(WeightsExchange, TablesAtTheEdgesAreStored) {
  struct Edge {
    int row;
    std::string line;
    std::string name;
    double weight;
  };
  const Edge cases[] = {
      {2, "Box Preference Ratin,1.0", "Box Preference Ratin", 1.0},
      {2, "\"Box, Preference Rat\",1.0", "Box, Preference Rat", 1.0},
      {5, "Recent Ability,999.9", "Recent Ability", 999.9},
      {6, "Break,-99.9", "Break", -99.9},
      {13, "Collision Avoidance,-0.1", "Collision Avoidance", -0.1},
  };
  for (const Edge& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir;
    const ToolResult r = run_racelog_db({"import", "-"}, table_with(c.row, c.line), dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    const WeightsRecord got = stored_record(dir.path());
    EXPECT_EQ(got.name(c.row - 1), c.name);
    EXPECT_EQ(got.weight(c.row - 1), c.weight);
    EXPECT_TRUE(sound(dir.path()));
  }
}

// A table that cannot be read is a file that cannot be read: status 2 with
// the system's reason, and nothing made.
TEST(WeightsExchange, ATableThatCannotBeOpenedEndsWithStatusTwoAndItsReason) {
  ScratchDir dir;
  const fs::path missing = dir.path() / "no-such-table.csv";
  const ToolResult r = run_racelog_db({"import", dir.path().string(), missing.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "racelog-db: " + missing.string() + ": cannot be opened: No such file or directory\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// What export and import do with a set that is not simply there and sound.
TEST(WeightsExchange, SetsInUseDamagedNeverSavedOrMissing) {
  ScratchDir dir;
  {
    // Created and never saved: the worksheet would show the defaults.
    WorksheetHarness h;
    h.terminal.add_key('x');
    h.sheet.open_file_sets();
  }
  ToolResult r = run_racelog_db({"export"}, "", dir.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, default_table());

  store_first_run();
  const std::vector<uint8_t> dat = dir.read("racelog.dat"), idx = dir.read("racelog.idx");
  r = run_racelog_db({"export"}, "", dir.path().string());
  EXPECT_EQ(r.out, default_table());
  EXPECT_EQ(dir.read("racelog.dat"), dat);  // reading changes nothing
  EXPECT_EQ(dir.read("racelog.idx"), idx);

  {
    // Held by another program (its lock): both refuse with status 2.
    records::PosixFileEnv env;
    records::StdConsole console;
    records::RecordStore other(env, console);
    records::FileSetDef set = records::racelog_file_set();
    ASSERT_EQ(other.INTISAM(10, 6, 4), 0);
    ASSERT_EQ(other.OPNIFIL(set), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export"}, std::vector<std::string>{"import", "-"}}) {
      r = run_racelog_db(args, table_with(1, "Post,5.0"), dir.path().string());
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "racelog-db: .: the file set racelog is in use by another program (a worksheet has it "
                "open); nothing was done\n");
    }
    EXPECT_EQ(other.close_all_files(), 0);
  }
  EXPECT_EQ(dir.read("racelog.dat"), dat);
  EXPECT_EQ(dir.read("racelog.idx"), idx);

  // A stored weight that its cell cannot show is not written out.
  std::vector<uint8_t> big = dat;
  const uint64_t bits = std::bit_cast<uint64_t>(5000.0);
  for (int i = 0; i < 8; ++i) big.at(378 + 1 + 8 * 5 + i) = static_cast<uint8_t>(bits >> (8 * i));
  dir.write("racelog.dat", big);
  r = run_racelog_db({"export"}, "", dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "racelog-db: .: the stored weight of factor 6 <Break> does not fit its cell; nothing written\n");
  dir.write("racelog.dat", dat);

  // A leaf that names another member: found by the open's whole check here
  // (save_meets_damage_test meets it in a set too large for that); never
  // an exit of the layer, status 1 and repair named.
  std::vector<uint8_t> member = idx;
  member.at(512 + 13) = 1;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export"}, std::vector<std::string>{"import", "-"}}) {
    dir.write("racelog.dat", dat);
    dir.write("racelog.idx", member);
    r = run_racelog_db(args, table_with(1, "Post,5.0"), dir.path().string());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find("racelog-db repair mends it"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("store fatal error"), std::string::npos) << r.err;
  }
  dir.write("racelog.dat", dat);
  dir.write("racelog.idx", idx);

  // Damaged (the index lost): neither rebuilds; repair is named.
  fs::remove(dir.path() / "racelog.idx");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export"}, std::vector<std::string>{"import", "-"}}) {
    r = run_racelog_db(args, table_with(1, "Post,5.0"), dir.path().string());
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err,
              "racelog-db: .: the file set racelog is damaged or has lost its index file (OPNIFIL() error "
              "12); racelog-db repair mends it\n");
    EXPECT_FALSE(fs::exists(dir.path() / "racelog.idx"));
    EXPECT_EQ(dir.read("racelog.dat"), dat);
  }

  // No set at all: export has nothing to show.
  ScratchDir none;
  r = run_racelog_db({"export"}, "", none.path().string());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "racelog-db: .: there is no file set racelog here (racelog.dat is missing)\n");
  EXPECT_TRUE(fs::is_empty(none.path()));
}

// A stored weight the worksheet cannot show: verify and repair report it
// with its factor (repair cannot mend it), export refuses naming it, and
// nothing of the files changes.
TEST(WeightsExchange, AWeightTheWorksheetCannotShowIsReportedByVerifyRepairAndExport) {
  struct Case {
    const char* what;
    double weight;
    const char* shown;
  };
  const Case cases[] = {{"+inf", std::numeric_limits<double>::infinity(), "inf"},
                        {"NaN", std::numeric_limits<double>::quiet_NaN(), "nan"},
                        {"1e6", 1e6, "1e+06"},
                        {"-100", -100.0, "-100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    store_first_run();
    std::vector<uint8_t> dat = dir.read("racelog.dat");
    const uint64_t bits = std::bit_cast<uint64_t>(c.weight);
    for (int i = 0; i < 8; ++i) dat.at(378 + 1 + 8 * 1 + i) = static_cast<uint8_t>(bits >> (8 * i));
    dir.write("racelog.dat", dat);
    const std::vector<uint8_t> idx = dir.read("racelog.idx");
    const std::string line = "racelog.dat: the record at 378: the weight of factor 2 <Box Preference> is " +
                             std::string(c.shown) + ", which its cell cannot show (-99.9 to 999.9)";

    ToolResult r = run_racelog_db({"verify"}, "", dir.path().string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, line + "\n.: 1 problem found\n");

    r = run_racelog_db({"repair", "--yes"}, "", dir.path().string());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(
        r.out.find(line + "; repair cannot mend it: type a new weight in the worksheet, or import a table\n"),
        std::string::npos)
        << r.out;

    r = run_racelog_db({"export"}, "", dir.path().string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "racelog-db: .: the stored weight of factor 2 <Box Preference> does not fit its cell; nothing "
              "written\n");
    EXPECT_EQ(dir.read("racelog.dat"), dat);
    EXPECT_EQ(dir.read("racelog.idx"), idx);
  }
}

}  // namespace
}  // namespace racelog::app::testing
