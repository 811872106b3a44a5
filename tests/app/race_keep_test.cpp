// F4 keeps the race while the worksheet runs, and a race file named at
// start brings its ratings back: over the headless terminal, with the clock
// and the disk put in the operating system's place where a test needs them.

#include "app/race_keep.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/support/worksheet_harness.h"
#include "forms/field/number_value.h"
#include "forms/screen/key_codes.h"

namespace racelog::app::testing {
namespace {

namespace fs = std::filesystem;
namespace key = forms::key;

constexpr int kMessageRow = 24;
constexpr const char* kFirstName = "race-20270104-190512.csv";

// 2027-01-04 19:05:12 in the local time of the tests (UTC, set below).
std::time_t fixed_time() {
  std::tm t{};
  t.tm_year = 2027 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 4;
  t.tm_hour = 19;
  t.tm_min = 5;
  t.tm_sec = 12;
  return timegm(&t);
}

// The clock stands still; the disk fills after `room` bytes, or a step fails.
class TestFiles : public RaceFiles {
 public:
  std::time_t now() const override { return fixed_time(); }
  int write_all(int fd, std::string_view bytes) override {
    if (room >= 0 && bytes.size() > static_cast<size_t>(room)) {
      RaceFiles::write_all(fd, bytes.substr(0, static_cast<size_t>(room)));
      return ENOSPC;
    }
    return RaceFiles::write_all(fd, bytes);
  }
  int sync(int fd) override { return sync_error ? sync_error : RaceFiles::sync(fd); }
  long room = -1;
  int sync_error = 0;
};

class RaceKeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    store_first_run();
    h.start();
    h.sheet.race_keep().set_files(&files);
  }
  std::string message() const { return h.text(kMessageRow, 0, 80); }
  std::string file(const std::string& name) const {
    std::ifstream in(dir.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The race files in the directory, by name.
  std::vector<std::string> race_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("race-", 0) == 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir;
  TestFiles files;
  WorksheetHarness h;
};

std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

// The defaults' race file with the rows and totals given, CRLF.
std::string race_text(const std::vector<std::string>& first_rows, const std::string& totals,
                      const std::string& ranks) {
  std::string t = "factor,weight,1,2,3,4,5,6,7,8,9\r\n";
  for (size_t r = 0; r < 13; ++r)
    t += (r < first_rows.size()
              ? first_rows[r]
              : std::string(kDefaultFactorNames[r]) + ",1.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0") +
         "\r\n";
  return t + "total,," + totals + "\r\nrank,," + ranks + "\r\n";
}

// Mid-run: the weight of "Post Position" 2.0, runner 1 rated 7 (the cell
// left), runner 2 rated 5 and still current. F4 writes what leaving the
// cell would make of it, and changes nothing on the screen but the message
// line; F10 afterwards ends the run as ever.
TEST_F(RaceKeepTest, F4WritesTheSheetAsItStandsAndChangesNothing) {
  const mode_t before = ::umask(027);
  std::vector<forms::Cell> at_f4, after_f4;
  std::pair<int, int> cursor_at_f4, cursor_after_f4;
  std::string message_after_f4;
  int bells = -1;
  h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int k) {
    if (k == key::kF4) {
      at_f4 = snapshot(t);
      cursor_at_f4 = {t.cursor_row(), t.cursor_col()};
      bells = t.bell_count();
    } else if (k == key::kF10) {
      after_f4 = snapshot(t);
      cursor_after_f4 = {t.cursor_row(), t.cursor_col()};
      message_after_f4 = t.row_text(kMessageRow);
      bells = t.bell_count() - bells;
    }
  });
  EXPECT_EQ(h.run({key::kLeft, '2', key::kTab, '7', key::kTab, '5', key::kF4, key::kF10}), forms::kExitEnd);
  ::umask(before);

  EXPECT_EQ(message_after_f4, padded("Race kept in race-20270104-190512.csv"));
  EXPECT_EQ(bells, 0);
  EXPECT_EQ(cursor_after_f4, cursor_at_f4);
  ASSERT_EQ(at_f4.size(), after_f4.size());
  for (size_t i = 0; i < static_cast<size_t>(kMessageRow * 80); ++i)
    ASSERT_TRUE(at_f4[i] == after_f4[i]) << "row " << i / 80 << " column " << i % 80;
  EXPECT_EQ(h.sheet.race_keep().last_kept(), kFirstName);
  EXPECT_EQ(file(kFirstName), race_text({"Post Position,2.0,7.0,5.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0"},
                                        "14.0,10.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0", "1,2,3,3,3,3,3,3,3"));
  struct stat st;
  ASSERT_EQ(::stat(kFirstName, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The grid took the current cell only when F10 left it.
  EXPECT_EQ(h.sheet.grid(0, 2), 5.0);
  h.sheet.save_weights();
  h.store.close_all_files();
  WorksheetHarness next;
  next.start();
  EXPECT_EQ(next.sheet.cell_value(0, 0), 2.0);
  EXPECT_EQ(next.sheet.cell_value(0, 1), 0.0);  // ratings are never stored
}

// A factor name being typed counts as typed, its trailing blanks dropped
// as the name field drops them; the stored name stays until F10.
TEST_F(RaceKeepTest, ANameBeingTypedCountsAsShown) {
  EXPECT_EQ(h.run({key::kHome, key::kDown, key::kF5, 'P', 'a', 'c', 'e', key::kF4, key::kEsc}),
            forms::kExitAbandon);
  const std::string kept = file(kFirstName);
  EXPECT_NE(kept.find("\r\nPace,1.0,"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("Box Preference"), std::string::npos) << kept;
  EXPECT_EQ(h.sheet.record().name(1), "Box Preference");
}

// What leaving the cell would refuse, F4 refuses with the same message, and
// no file is written; the cell still holds the entry.
TEST_F(RaceKeepTest, ARefusedEntryKeepsItsMessageAndNothingIsWritten) {
  const struct {
    const char* typed;
    const char* message;
  } cases[] = {
      {"9999", forms::kMsgValueTooLarge},
      {"1-", forms::kMsgSignNotFirst},
      {"1..", forms::kMsgMultiplePoints},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The message line as each key is read: after F4 when Tab is read,
    // after Tab when F5 is.
    std::vector<std::string> shown;
    h.terminal.set_key_hook(
        [&](forms::HeadlessTerminal& t, int) { shown.push_back(t.row_text(kMessageRow)); });
    h.type(c.typed);
    // F4, then Tab to see what leaving says; F5 clears the cell for the next case.
    EXPECT_EQ(h.run({key::kF4, key::kTab, key::kF5, key::kTab, key::kEsc}), forms::kExitAbandon);
    const size_t f4 = std::string_view(c.typed).size();
    ASSERT_EQ(shown.size(), f4 + 5);
    const std::string after_f4 = shown[f4 + 1], after_tab = shown[f4 + 2];
    EXPECT_EQ(after_f4, padded(c.message));
    EXPECT_EQ(after_tab, after_f4);
    EXPECT_TRUE(race_files().empty());
  }
}

// Names already taken, by a file of an earlier F4 or by anything else, are
// passed over; nothing at a taken name is written through or replaced.
TEST_F(RaceKeepTest, ATakenNameIsPassedOverAndNeverWrittenThrough) {
  const fs::path outside = dir.path() / "outside.txt";
  const struct {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> kept;  // by the two F4
  } cases[] = {
      {"two F4 in the same second", [] {}, {kFirstName, "race-20270104-190512-2.csv"}},
      {"a link to a file at the name",
       [&] {
         std::ofstream(outside) << "mine";
         fs::create_symlink(outside, kFirstName);
       },
       {"race-20270104-190512-2.csv", "race-20270104-190512-3.csv"}},
      {"a dangling link at the name",
       [&] { fs::create_symlink(dir.path() / "nowhere.csv", kFirstName); },
       {"race-20270104-190512-2.csv", "race-20270104-190512-3.csv"}},
      {"a directory at the name",
       [] { fs::create_directory(kFirstName); },
       {"race-20270104-190512-2.csv", "race-20270104-190512-3.csv"}},
      {"a file at the second name",
       [] { std::ofstream("race-20270104-190512-2.csv") << "mine"; },
       {kFirstName, "race-20270104-190512-3.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("racelog.", 0) != 0) fs::remove_all(e.path());
    c.make();
    std::vector<std::string> kept;
    h.terminal.set_key_hook([&](forms::HeadlessTerminal&, int k) {
      if (k != key::kF4) kept.push_back(h.sheet.race_keep().last_kept());
    });
    EXPECT_EQ(h.run({key::kF4, key::kTab, key::kF4, key::kEsc}), forms::kExitAbandon);
    EXPECT_EQ(kept, c.kept);
    for (const std::string& name : c.kept)
      EXPECT_EQ(file(name).substr(0, 33), "factor,weight,1,2,3,4,5,6,7,8,9\r\n");
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere.csv"));
    if (fs::exists(outside)) {
      EXPECT_EQ(file("outside.txt"), "mine");
    }
  }
}

// A file that cannot be written whole is not left behind; the message line
// gives the reason, and the worksheet goes on as before: the next cell left
// shows its total, and F4 keeps the race once the disk has room again.
TEST_F(RaceKeepTest, AFileThatCannotBeWrittenCostsNothing) {
  const struct {
    const char* what;
    long room;
    int sync_error;
    const char* reason;
  } cases[] = {
      {"a full disk", 100, 0, "No space left on device"},
      {"a disk full before the first byte", 0, 0, "No space left on device"},
      {"a flush that fails", -1, EIO, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files.room = c.room;
    files.sync_error = c.sync_error;
    std::string after_failure, total_after, after_retry;
    int bells = 0;
    h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int k) {
      if (k == '3') {
        after_failure = t.row_text(kMessageRow);
        bells = t.bell_count() - bells;
        files.room = -1;
        files.sync_error = 0;
      }
      if (k == key::kF4 && after_failure.empty()) bells = t.bell_count();
      if (k == key::kEsc) {
        total_after = t.row_text(21, 27, 5);
        after_retry = t.row_text(kMessageRow);
      }
    });
    EXPECT_EQ(h.run({key::kF4, '3', key::kTab, key::kF4, key::kEsc}), forms::kExitAbandon);
    EXPECT_EQ(after_failure, padded(std::string("Race not kept in ") + kFirstName + ": " + c.reason));
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(total_after, "  3.0");
    EXPECT_EQ(after_retry, padded(std::string("Race kept in ") + kFirstName));
    EXPECT_EQ(race_files(), std::vector<std::string>{kFirstName});
    fs::remove(kFirstName);
  }
}

// A directory the user may not write in: the reason on the message line,
// and no file. Root may write anywhere, so there the key is pressed as the
// user nobody.
TEST_F(RaceKeepTest, ADirectoryThatCannotBeWrittenGivesTheReason) {
  h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int k) {
    if (k == key::kEsc) std::fprintf(stderr, "[%s]\n", t.row_text(kMessageRow).c_str());
  });
  const auto press_f4 = [&] {
    if (::chmod(".", 0555) != 0) std::exit(3);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      std::exit(4);
    std::exit(h.run({key::kF4, key::kEsc}) == forms::kExitAbandon ? 0 : 5);
  };
  EXPECT_EXIT(press_f4(), ::testing::ExitedWithCode(0),
              "\\[Race not kept in race-20270104-190512\\.csv: Permission denied *\\]");
  EXPECT_TRUE(race_files().empty());
}

// A race brought back: its ratings in the cells, the totals of today's
// weights shown from the start, and a word on the message line when the
// file was kept with other weights or names; it goes with the first key
// and does not come back.
TEST_F(RaceKeepTest, ARaceBroughtBackShowsItsRatingsWithTodaysWeights) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    std::string t1, t2;
    bool notice;
  } cases[] = {
      {"the same weights",
       {"Post Position,1.0,7.0,-2.5,0,0,0,0,0,0,0", "Box Preference,1.0,3.5,0,0,0,0,0,0,0,0"},
       "10.5",
       "-2.5",
       false},
      {"another weight",
       {"Post Position,2.0,7.0,-2.5,0,0,0,0,0,0,0", "Box Preference,1.0,3.5,0,0,0,0,0,0,0,0"},
       "10.5",
       "-2.5",
       true},
      {"another name",
       {"Post Position,1.0,7.0,-2.5,0,0,0,0,0,0,0", "Box Pref,1.0,3.5,0,0,0,0,0,0,0,0"},
       "10.5",
       "-2.5",
       true},
      {"a total too wide",
       {"Post Position,1.0,999.9,0,0,0,0,0,0,0,0", "Box Preference,1.0,999.9,0,0,0,0,0,0,0,0"},
       "*****",
       "0.0",
       false},
  };
  h.store.close_all_files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto race = read_race_csv(race_text(c.rows, "", ""));
    ASSERT_EQ(race.index(), 0u) << std::get<1>(race).reason;
    WorksheetHarness run;
    run.sheet.bring_back_race(std::get<0>(race), "kept/RACE.csv");
    run.start();
    std::string at_start, after_key, n01;
    std::string t1, t2;
    run.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int k) {
      if (k == key::kTab) {
        at_start = t.row_text(kMessageRow);
        t1 = t.row_text(21, 27, 5);
        t2 = t.row_text(21, 33, 5);
        n01 = t.row_text(7, 27, 5);
      } else {
        after_key = t.row_text(kMessageRow);
      }
    });
    // Tab leaves "n01", Shift-Tab enters it again: the notice is not said twice.
    EXPECT_EQ(run.run({key::kTab, key::kShiftTab, key::kEsc}), forms::kExitAbandon);
    EXPECT_EQ(at_start,
              padded(c.notice ? "kept/RACE.csv was kept with other weights: totals use today's" : ""));
    EXPECT_EQ(after_key, padded(""));
    EXPECT_EQ(n01, c.t1 == "*****" ? "999.9" : "  7.0");
    EXPECT_EQ(t1, std::string(5 - c.t1.size(), ' ') + c.t1);
    EXPECT_EQ(t2, std::string(5 - c.t2.size(), ' ') + c.t2);
    EXPECT_EQ(run.sheet.grid(0, 0), 1.0);  // today's weight
    EXPECT_EQ(run.sheet.grid(1, 1), c.t1 == "*****" ? 999.9 : 3.5);
    run.store.close_all_files();
  }
}

// A race kept and brought back shows the same sheet; the notice fits the
// message line whatever the file's name.
TEST_F(RaceKeepTest, AKeptRaceComesBackAsItWasKept) {
  h.type("4");
  EXPECT_EQ(h.run({key::kTab, '6', key::kTab, key::kF4, key::kEsc}), forms::kExitAbandon);
  const std::string kept = file(kFirstName);
  const auto race = read_race_csv(kept);
  ASSERT_EQ(race.index(), 0u);
  h.store.close_all_files();
  WorksheetHarness again;
  again.sheet.bring_back_race(std::get<0>(race), kFirstName);
  again.start();
  again.sheet.race_keep().set_files(&files);
  fs::remove(kFirstName);
  EXPECT_EQ(again.run({key::kF4, key::kEsc}), forms::kExitAbandon);
  EXPECT_EQ(file(kFirstName), kept);

  const std::string tail = " was kept with other weights: totals use today's";
  const std::string long_dir(60, 'd'), long_name(70, 'n');
  EXPECT_EQ(RaceKeep::other_weights_notice(long_dir + "/RACE.csv"), "RACE.csv" + tail);
  EXPECT_EQ(RaceKeep::other_weights_notice(long_name + ".csv"),
            "..." + (long_name + ".csv").substr(74 - (80 - tail.size() - 3)) + tail);
  EXPECT_EQ(RaceKeep::other_weights_notice(long_name + ".csv").size(), 80u);
}

}  // namespace
}  // namespace racelog::app::testing
