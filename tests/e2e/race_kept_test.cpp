// Keeping a race in a real terminal: F4 in the middle of a run writes the
// sheet as the screen shows it and the run goes on; `racelog RACE.csv`
// brings the ratings back with today's weights; a file that is no race
// file is refused before the terminal is touched.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKept = "Race kept in ";

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The race file that the screen shows: each factor row's name, weight and
// ratings, and the totals, as the cells show them; `ranks` as the totals
// order them.
std::string race_file_of(const PaneScreen& screen, const std::string& ranks) {
  std::string t = "factor,weight,1,2,3,4,5,6,7,8,9\r\n";
  for (int r = 0; r < 13; ++r) {
    t += trimmed(screen.text(7 + r, 0, 20));
    for (int c = 0; c <= 9; ++c) t += "," + trimmed(screen.text(7 + r, 21 + 6 * c, 5));
    t += "\r\n";
  }
  t += "total,";
  for (int k = 1; k <= 9; ++k) t += "," + trimmed(screen.text(21, 21 + 6 * k, 5));
  return t + "\r\nrank,," + ranks + "\r\n";
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name on the message line once it says a race was kept (other than
// `not`), or empty.
std::string kept_name(TmuxSession& s, const std::string& not_this = "") {
  std::string name;
  s.wait_for(
      [&](const PaneScreen& screen) {
        const std::string line = trimmed(screen.text(24));
        if (line.rfind(kKept, 0) != 0) return false;
        name = line.substr(std::string(kKept).size());
        return name != not_this;
      },
      "the race kept");
  return name;
}

TEST(RaceKept, F4MidRunWritesTheScreenAndTheRunGoesOn) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  start_first_run(s);
  // The weight of "Post Position" 2.0; runner 1 rated 7, runner 2 0.5.
  s.keys({"Left"});
  s.type("2");
  s.keys({"Tab"});
  s.type("7");
  s.keys({"Tab"});
  s.type(".5");
  s.keys({"Tab"});
  SheetView view;
  view.weights[0] = "  2.0";
  view.ratings[0][0] = "  7.0";
  view.ratings[0][1] = "  0.5";
  view.totals[0] = " 14.0";
  view.totals[1] = "  1.0";
  expect_worksheet(s, view);
  s.wait_for_cursor(7, 43);  // the last position of runner 3's cell

  s.keys({"F4"});
  const std::string first = kept_name(s);
  ASSERT_TRUE(std::regex_match(first, std::regex("race-20[0-9]{6}-[0-9]{6}\\.csv"))) << first;
  view.message = kKept + first;
  const PaneScreen shown = expect_worksheet(s, view);
  EXPECT_EQ(read_file(s.dir() / first), race_file_of(shown, "1,2,3,3,3,3,3,3,3"));
  s.wait_for_cursor(7, 43);  // where it was

  // The run goes on: the message goes with the next key, a total follows
  // the cell left, and F4 again keeps a file of its own.
  s.type("3");
  s.keys({"Tab"});
  view.message = "";
  view.ratings[0][2] = "  3.0";
  view.totals[2] = "  6.0";
  expect_worksheet(s, view);
  s.keys({"F4"});
  const std::string second = kept_name(s, first);
  EXPECT_TRUE(second == first.substr(0, 20) + "-2.csv" ||
              std::regex_match(second, std::regex("race-20[0-9]{6}-[0-9]{6}\\.csv")))
      << second;
  EXPECT_NE(second, first);
  view.message = kKept + second;
  const PaneScreen again = expect_worksheet(s, view);
  EXPECT_EQ(read_file(s.dir() / second), race_file_of(again, "1,3,2,4,4,4,4,4,4"));
  EXPECT_EQ(read_file(s.dir() / first), race_file_of(shown, "1,2,3,3,3,3,3,3,3"));

  // F10 stores the weights as ever, and nothing of the race.
  end_run(s, "F10");
  const StoredSet stored = read_store(s.dir());
  EXPECT_EQ(stored.active_records, 1);
  EXPECT_EQ(stored.weight(0), 2.0);
  EXPECT_EQ(verify_store(s.dir()).status, 0);
}

TEST(RaceKept, ARaceFileBringsItsRatingsBackWithTodaysWeights) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  std::string race = "factor,weight,1,2,3,4,5,6,7,8,9\r\n";
  for (int r = 0; r < 13; ++r) {
    // Kept when "Post Position" weighed 2.0.
    race += kDefaultNames[r] +
            (r == 0   ? ",2.0,7.0"
             : r == 1 ? ",1.0,3.5"
                      : ",1.0,0.0") +
            ",0.0,0.0,0.0,0.0,0.0,0.0,0.0,9.0\r\n";
  }
  race += "total,,17.5,0.0,0.0,0.0,0.0,0.0,0.0,0.0,117.0\r\nrank,,2,3,3,3,3,3,3,3,1\r\n";
  std::ofstream(s.dir() / "kept.csv", std::ios::binary) << race;

  s.start({"kept.csv"});
  SheetView view;
  view.ratings[0][0] = "  7.0";
  view.ratings[1][0] = "  3.5";
  for (int r = 0; r < 13; ++r) view.ratings[r][8] = "  9.0";
  view.totals[0] = " 10.5";  // today's weight 1.0, not the file's 2.0
  view.totals[8] = "117.0";
  view.message = "kept.csv was kept with other weights: totals use today's";
  expect_worksheet(s, view);
  // Said once: the next key takes it away.
  s.keys({"Tab"});
  view.message = "";
  expect_worksheet(s, view);
  end_run(s, "Escape");
  EXPECT_EQ(read_store(s.dir()).weight(0), 1.0);

  // Kept with today's weights, it comes back without a word.
  s.start({"kept.csv"});
  view.message = "kept.csv was kept with other weights: totals use today's";
  expect_worksheet(s, view);
  s.keys({"F4"});
  const std::string name = kept_name(s);
  end_run(s, "Escape");
  s.start({name});
  view.message = "";
  expect_worksheet(s, view);
  end_run(s, "Escape");
}

// Refused before the terminal is touched: its line and reason on standard
// error, status 2, not a byte on standard output (where the terminal's
// start would go), and no file made.
TEST(RaceKept, AFileThatIsNoRaceFileIsRefusedBeforeTheTerminal) {
  const fs::path dir = fs::temp_directory_path() / ("racelog-race-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "weights.csv") << "factor,weight\r\nPost Position,1.0\r\n";
  std::ofstream(dir / "short.csv") << "factor,weight,1,2,3,4,5,6,7,8,9\r\nPost Position,1.0,x\r\n";
  fs::create_directory(dir / "folder.csv");
  const struct {
    const char* arg;
    std::string line;
  } cases[] = {
      {"racelog.dat", "racelog: racelog.dat: cannot be read: No such file or directory"},
      {"weights.csv", "racelog: weights.csv:1: the first line must read factor,weight,1,2,3,4,5,6,7,8,9"},
      {"short.csv",
       "racelog: short.csv:2: the row has 3 fields; a factor row has 11, the factor's name, its weight and "
       "nine "
       "ratings"},
      {"folder.csv", "racelog: folder.csv: is a directory, not a race file"},
  };
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const std::string run = "cd " + shell_quote(dir.string()) + " && env TERM=xterm-256color " +
                            shell_quote(TmuxSession::racelog_binary()) + " " + shell_quote(c.arg) +
                            " </dev/null";
    const CommandResult out = run_command(run + " 2>/dev/null");
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.output, "");
    const CommandResult err = run_command(run + " 2>&1 >/dev/null");
    EXPECT_EQ(err.status, 2);
    EXPECT_EQ(err.output, c.line + "\n");
    EXPECT_EQ(files(), before);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace racelog::e2e
