// The race file: the worksheet as a spreadsheet opens it, and what reading
// one back takes and refuses.

#include "app/race_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "app/support/worksheet_harness.h"

namespace racelog::app::testing {
namespace {

namespace fs = std::filesystem;

// Checks race_csv() against a text written out in full, then read_race_csv() against texts made by
// changing a good one, and last read_race_file() on real directory entries. default_sheet()
// supplies the grid side, where column 0 holds the weights and columns 1 to 9 the runners'
// ratings; race_with() supplies the text side. Both readers return a variant whose alternative 0
// is the sheet and alternative 1 the refusal, so the tests look at index() before taking either
// out: std::get on the wrong one throws.
RaceSheet default_sheet() {
  RaceSheet sheet;
  for (int r = 0; r < kFactorCount; ++r) {
    sheet.names[static_cast<size_t>(r)] = std::string(kDefaultFactorNames[static_cast<size_t>(r)]);
    sheet.grid.set(r, 0, 1.0);
  }
  return sheet;
}

// The defaults' race file with factor row `row` (1 to 13) replaced by
// `line`, LF line ends, and the total and rank rows as given.
std::string race_with(int row, const std::string& line, const std::string& tail = "total\nrank\n") {
  std::string t = "factor,weight,1,2,3,4,5,6,7,8,9\n";
  for (int r = 0; r < kFactorCount; ++r)
    t +=
        (r + 1 == row ? line
                      : std::string(kDefaultFactorNames[static_cast<size_t>(r)]) + ",1.0,0,0,0,0,0,0,0,0,0") +
        "\n";
  return t + tail;
}

// Ranks run from the highest total down, and equal totals share a rank that uses up the places
// after it: runner 4 is 1, runners 1 and 2 are both 2, runner 5 is 4, the four runners at 0.0 are
// all 5, and runner 3 at -7.5 is 9.
TEST(RaceFile, HoldsTheCellsAsShownTheTotalsAndTheRanks) {
  RaceSheet sheet = default_sheet();
  sheet.names[0] = "Post, Position";  // a comma: quoted
  sheet.names[1] = "Caf\x82";         // code page 437 e-acute: UTF-8 in the file
  sheet.names[2] = "";
  sheet.grid.set(0, 0, 2.5);
  sheet.grid.set(0, 1, 4.0);   // runner 1: 2.5 x 4 = 10.0
  sheet.grid.set(1, 2, 10.0);  // runner 2: 10.0, the same rank as runner 1
  sheet.grid.set(3, 3, -7.5);  // runner 3: the lowest
  // The total is 999.9 x 2.5 plus twelve times 999.9, about 14498.6. It appears as five stars, yet
  // the runner ranks first: the rank comes from the number, not from its text.
  for (int r = 0; r < kFactorCount; ++r) sheet.grid.set(r, 4, 999.9);  // runner 4: too wide to show
  sheet.grid.set(4, 5, 0.05);  // runner 5: 0.05 shows as 0.1 (rounded as the cell shows it)
  const std::string expected =
      "factor,weight,1,2,3,4,5,6,7,8,9\r\n"
      "\"Post, Position\",2.5,4.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Caf\xC3\xA9,1.0,0.0,10.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      ",1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Best Time,1.0,0.0,0.0,-7.5,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Recent Ability,1.0,0.0,0.0,0.0,999.9,0.1,0.0,0.0,0.0,0.0\r\n"
      "Break,1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Early Speed,1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Middle Speed,1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Late Speed,1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Comments,1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Grade Rise,1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Grade Drop,1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "Collision Avoidance,1.0,0.0,0.0,0.0,999.9,0.0,0.0,0.0,0.0,0.0\r\n"
      "total,,10.0,10.0,-7.5,*****,0.1,0.0,0.0,0.0,0.0\r\n"
      "rank,,2,2,9,1,4,5,5,5,5\r\n";
  EXPECT_EQ(race_csv(sheet), expected);
}

TEST(RaceFile, ReadingBackGivesTheNamesWeightsAndRatingsKept) {
  RaceSheet sheet = default_sheet();
  sheet.names[6] = "Pace \"Figure\"";
  sheet.names[12] = "\x9B\xE1 ";  // cent and sharp s, a trailing blank the name field drops
  // Weights vary too, since c starts at 0. The values go from -3.0 to 6.0 in steps of 1.5; for r =
  // 1, c = 3, 13 % 7 is 6 and 6 x 1.5 - 3.0 is 6.0. One decimal holds each of them exactly, so the
  // comparison below needs no tolerance.
  for (int r = 0; r < kFactorCount; ++r)
    for (int c = 0; c < kColumns; ++c) sheet.grid.set(r, c, (r * 10 + c) % 7 * 1.5 - 3.0);
  const auto read = read_race_csv(race_csv(sheet));
  // The streamed reason is evaluated only when the assertion fails, which is just when the variant
  // holds a refusal.
  ASSERT_EQ(read.index(), 0u) << std::get<1>(read).reason;
  const RaceSheet& back = std::get<0>(read);
  sheet.names[12] = "\x9B\xE1";
  EXPECT_EQ(back.names, sheet.names);
  for (int r = 0; r < kFactorCount; ++r)
    for (int c = 0; c < kColumns; ++c) EXPECT_EQ(back.grid.at(r, c), sheet.grid.at(r, c)) << r << "," << c;
}

TEST(RaceFile, TakesWhatASpreadsheetWritesAsTheWorksheetWouldTakeItTyped) {
  // The last text brings its own heading: substr(32) cuts off the 31 characters of the plain one
  // and its LF. The factor rows keep LF, so both line ends occur in one file. The byte-order mark
  // is a separate literal because the F after \xBF would be taken as part of the hex escape.
  const struct {
    std::string text;
    double rating;  // of runner 1 in row 1
  } cases[] = {
      {race_with(1, "Post Position,1.0,7,0,0,0,0,0,0,0,0"), 7.0},
      {race_with(1, "Post Position,1.0, 7.5 ,0,0,0,0,0,0,0,0"), 7.5},
      {race_with(1, "Post Position,1.0,,0,0,0,0,0,0,0,0"), 0.0},  // a cleared cell
      {race_with(1, "Post Position,1.0,-.5,0,0,0,0,0,0,0,0"), -0.5},
      // Headings in any case, a byte-order mark, CRLF, totals and ranks not read.
      {"\xEF\xBB\xBF"
       "FACTOR,Weight,1,2,3,4,5,6,7,8,9\r\n" +
           race_with(1, "Post Position,1.0,3,0,0,0,0,0,0,0,0", "Total,,99,x\r\nRANK\r\n").substr(32),
       3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = read_race_csv(c.text);
    ASSERT_EQ(read.index(), 0u) << std::get<1>(read).reason;
    EXPECT_EQ(std::get<0>(read).grid.at(0, 1), c.rating);
    EXPECT_EQ(std::get<0>(read).names[0], "Post Position");
  }
}

TEST(RaceFile, AnythingElseIsRefusedWithItsLineAndReason) {
  std::string twelve = race_with(0, "");
  twelve.erase(twelve.find("Collision"));
  const struct {
    std::string text;
    int line;
    std::string reason;
  } cases[] = {
      {"", 1, "the file is empty; the first line must read factor,weight,1,2,3,4,5,6,7,8,9"},
      {"factor,weight\nPost Position,1.0\n", 1, "the first line must read factor,weight,1,2,3,4,5,6,7,8,9"},
      {"factor,weight,1,2,3,4,5,6,7,9,8\n", 1, "the first line must read factor,weight,1,2,3,4,5,6,7,8,9"},
      {twelve, 14, "only 12 factor rows; the worksheet has 13"},
      {race_with(3, "Average Time,1.0,0,0"), 4,
       "the row has 4 fields; a factor row has 11, the factor's name, its weight and nine ratings"},
      {race_with(2, "Box Preference Ratings,1.0,0,0,0,0,0,0,0,0,0"), 3,
       "the name has 22 characters; at most 20 fit"},
      {race_with(4, "Best Time \xE2\x82\xAC,1.0,0,0,0,0,0,0,0,0,0"), 5,
       "the name holds U+20AC, which code page 437 does not have"},
      {race_with(5, "Recent Ability,,0,0,0,0,0,0,0,0,0"), 6, "the row has no weight"},
      {race_with(5, "Recent Ability,1000,0,0,0,0,0,0,0,0,0"), 6,
       "the weight \"1000\" is outside -99.9 to 999.9"},
      {race_with(6, "Break,1.0,0,x,0,0,0,0,0,0,0"), 7, "the rating of runner 2 \"x\" is not a number"},
      {race_with(6, "Break,1.0,0,0,0,0,0,0,0,0,1.2.5"), 7,
       "the rating of runner 9 \"1.2.5\" is not a number"},
      {race_with(6, "Break,1.0,-100,0,0,0,0,0,0,0,0"), 7,
       "the rating of runner 1 \"-100\" is outside -99.9 to 999.9"},
      {race_with(8, "\"Middle Speed,1.0,0,0,0,0,0,0,0,0,0"), 9, "a quoted field is not closed"},
      {race_with(0, "", ""), 15, "the total row is missing"},
      {race_with(0, "", "total\n"), 16, "the rank row is missing"},
      {race_with(0, "", "rank\ntotal\n"), 15, "the row must be the total row, which begins with total"},
      {race_with(0, "", "total\nrank\n\n"), 17, "a line after the rank row, which ends a race file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const auto read = read_race_csv(c.text);
    ASSERT_EQ(read.index(), 1u);
    EXPECT_EQ(std::get<1>(read).line, c.line);
    EXPECT_EQ(std::get<1>(read).reason, c.reason);
  }
}

TEST(RaceFile, AFileThatIsNoRaceFileOrCannotBeReadIsRefusedWithoutWaiting) {
  ScratchDir dir;
  fs::create_directory("folder.csv");
  ASSERT_EQ(::mkfifo("fifo.csv", 0600), 0);  // no writer: an open for reading would wait
  {
    // The block closes both streams, and so flushes them, before anything is read. big.csv begins
    // with the same text as good.csv, and the blanks push it past kLargestRaceFile; the refusal
    // for size has to come ahead of any complaint about the text.
    std::ofstream big("big.csv", std::ios::binary);
    big << race_with(0, "") << std::string(kLargestRaceFile, ' ');
    std::ofstream good("good.csv", std::ios::binary);
    good << race_with(0, "");
  }
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"missing.csv", "racelog: missing.csv: cannot be read: No such file or directory"},
      {"folder.csv", "racelog: folder.csv: is a directory, not a race file"},
      {"fifo.csv", "racelog: fifo.csv: is not a regular file"},
      {"big.csv", "racelog: big.csv: is larger than a race file can be (64 KiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_race_file(c.name);
    ASSERT_EQ(read.index(), 1u);
    // These refusals concern the file as a whole, so no line number follows the name; the last
    // check of the test shows the form that has one.
    EXPECT_EQ(refusal_line(c.name, std::get<1>(read)), c.line);
  }
  EXPECT_EQ(read_race_file("good.csv").index(), 0u);
  EXPECT_EQ(refusal_line("r.csv", RaceFileRefusal{4, "why"}), "racelog: r.csv:4: why");
}

}  // namespace
}  // namespace racelog::app::testing
