// The start-up check on real files in a scratch directory: creating a
// missing set, rebuilding a damaged one with its talk in the base window,
// and every failure ending the program after its box with status 1.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"
#include "records/base/endian.h"
#include "records/check/file_set_check.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;

// The text row of a box shown at rows 11 to 15: what stands between its
// side borders, without the margins.
std::string box_line(const forms::HeadlessTerminal& t) {
  const std::string row = t.row_cp437(13);
  const size_t left = row.find('\xBA');
  const size_t right = row.rfind('\xBA');
  if (left == std::string::npos || right <= left) return "";
  const std::string inside = row.substr(left + 1, right - left - 1);
  const size_t start = inside.find_first_not_of(' ');
  return start == std::string::npos ? "" : inside.substr(start, inside.find_last_not_of(' ') - start + 1);
}

TEST(StartupCheck, NoFilesCreatesTheSetAndSaysSoOnce) {
  ScratchDir dir;
  WorksheetHarness h;
  ASSERT_TRUE(h.show_base_window());
  std::vector<std::string> boxes;
  h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) { boxes.push_back(box_line(t)); });
  h.terminal.add_keys({'x', 'z'});
  h.sheet.open_file_sets();
  EXPECT_EQ(boxes, std::vector<std::string>{"1 database(s) created. Press a key"});
  EXPECT_EQ(h.terminal.keys_left(), 1u);
  EXPECT_EQ(h.sheet.sets_created(), 1);
  EXPECT_EQ(h.sheet.sets_rebuilt(), 0);
  WeightsRecord rec;
  EXPECT_EQ(h.sheet.dbm_FRSREC(0, rec), 101);  // open and empty
  EXPECT_EQ(dir.read("racelog.dat").size(), 378u);
  EXPECT_EQ(dir.read("racelog.idx").size(), 512u);
}

TEST(StartupCheck, ASoundSetOpensWithoutBoxOrConsoleText) {
  ScratchDir dir;
  store_first_run();
  WorksheetHarness h;
  ASSERT_TRUE(h.show_base_window());
  h.terminal.add_key('z');
  h.sheet.open_file_sets();
  h.forms.display().present();
  EXPECT_EQ(h.terminal.keys_left(), 1u);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(h.terminal.row_text(r), std::string(80, ' ')) << r;
  WeightsRecord rec;
  EXPECT_EQ(h.sheet.dbm_FRSREC(0, rec), 0);
}

struct RebuildCase {
  const char* what;
  std::function<void(const ScratchDir&)> damage;
  std::vector<std::string> answers;  // typed lines, each ended with Enter
  std::vector<std::string> console;  // rows 0 on of the base window, as the box shows up
};

void PrintTo(const RebuildCase& c, std::ostream* os) { *os << c.what; }

const std::vector<std::string> kRebuildTail = {
    "",    "Rebuilding data file.",
    "",    "Data file rebuild complete (1890 bytes / 1 active records).",
    "",    "Examining index file racelog.idx.",
    "",    "Rebuilding index file with Batch Size = 887.",
    " B1", "Index file rebuild complete (1 entries).",
};

std::vector<std::string> console_rows(std::vector<std::string> middle) {
  std::vector<std::string> rows = {"", "Rebuilding file <racelog>", "", "",
                                   "Examining data file racelog.dat."};
  rows.insert(rows.end(), middle.begin(), middle.end());
  rows.insert(rows.end(), kRebuildTail.begin(), kRebuildTail.end());
  return rows;
}

void set_byte(const ScratchDir& dir, const char* name, size_t offset, uint8_t value) {
  std::vector<uint8_t> bytes = dir.read(name);
  bytes.at(offset) = value;
  dir.write(name, bytes);
}

class Rebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(Rebuild, TalksInTheBaseWindowThenClearsItAndOpensTheSet) {
  const RebuildCase& c = GetParam();
  ScratchDir dir;
  store_first_run();
  c.damage(dir);

  WorksheetHarness h;
  ASSERT_TRUE(h.show_base_window());
  for (const std::string& line : c.answers) {
    h.terminal.add_text(line);
    h.terminal.add_key(key::kEnter);
  }
  h.terminal.add_key('x');  // closes the rebuilt box
  std::vector<std::string> shown;
  std::string box;
  h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) {
    if (t.keys_left() != 0) return;
    box = box_line(t);
    for (int r = 0; r < 25; ++r) shown.push_back(t.row_text(r));
  });
  h.sheet.open_file_sets();
  EXPECT_EQ(box, "1 database(s) rebuilt.  Press a key");
  ASSERT_EQ(shown.size(), 25u);
  // Rows 11 to 15 are under the box from column 19 to 58.
  for (size_t r = 0; r < c.console.size(); ++r) {
    std::string expected = c.console[r];
    expected.resize(80, ' ');
    std::string got = shown[r];
    if (r >= 11 && r <= 15) {
      EXPECT_EQ(got.substr(0, 19), expected.substr(0, 19)) << "row " << r;
    } else {
      EXPECT_EQ(got, expected) << "row " << r;
    }
  }
  EXPECT_EQ(h.sheet.sets_rebuilt(), 1);

  // The box gone, the console text is wiped: a clean base window.
  h.forms.display().present();
  for (int r = 0; r < 25; ++r) {
    EXPECT_EQ(h.terminal.row_text(r), std::string(80, ' ')) << r;
    EXPECT_EQ(h.attr(r, 40), colour(1));
  }
  WeightsRecord rec;
  EXPECT_EQ(h.sheet.dbm_FRSREC(0, rec), 0);
  EXPECT_EQ(rec.weight(0), 1.0);
  h.store.close_all_files();
  records::PosixFileEnv env;
  const auto problems = records::check_file_set(env, records::racelog_file_set(), "");
  EXPECT_TRUE(problems.empty()) << problems.front();
}

INSTANTIATE_TEST_SUITE_P(
    Damage, Rebuild,
    ::testing::Values(RebuildCase{"index file missing",
                                  [](const ScratchDir& d) {
                                    std::remove((d.path() / "racelog.idx").c_str());
                                  },
                                  {},
                                  console_rows({})},
                      RebuildCase{"update mark of an interrupted rebuild",
                                  [](const ScratchDir& d) { set_byte(d, "racelog.dat", 16, 0xFF); },
                                  {},
                                  console_rows({"Data File is corrupt (flag = -1)."})},
                      RebuildCase{"record length in the header differs, the definition's taken",
                                  [](const ScratchDir& d) {
                                    set_byte(d, "racelog.dat", 4, 400 & 0xFF);
                                    set_byte(d, "racelog.dat", 5, 400 >> 8);
                                  },
                                  {"maybe", "y"},
                                  console_rows({"", "WARNING: data record length discrepancy.",
                                                "Parameter file data record length = 378",
                                                "        Header data record length = 400", "",
                                                "Use parameter file value? (y or n)>> maybe",
                                                "Improper choice. Try again (y or n)>> y", ""})}));

// Failures: the box, then the program ends with status 1. The key that
// closes the box prints the screen's box rows where the test can see them.
struct FailureCase {
  const char* what;
  std::function<void(const ScratchDir&, WorksheetHarness&)> setup;
  std::vector<std::string> answers;
  const char* box;  // a pattern for the box's text row
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, ShowsItsBoxAndEndsWithStatusOne) {
  const FailureCase& c = GetParam();
  ScratchDir dir;
  store_first_run();
  WorksheetHarness h;
  c.setup(dir, h);
  ASSERT_TRUE(h.show_base_window());
  for (const std::string& line : c.answers) {
    h.terminal.add_text(line);
    h.terminal.add_key(key::kEnter);
  }
  h.terminal.add_key('x');
  // A box with a reason under its line is taller: its rows from 10 to 16.
  h.terminal.set_key_hook([](forms::HeadlessTerminal& t, int) {
    if (t.keys_left() == 0) print_rows(t, 10, 16);
  });
  EXPECT_EXIT(h.sheet.open_file_sets(), ::testing::ExitedWithCode(1), c.box);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(FailureCase{"data file missing, index present",
                                  [](const ScratchDir& d, WorksheetHarness&) {
                                    std::remove((d.path() / "racelog.dat").c_str());
                                  },
                                  {},
                                  "CREIFIL\\(\\) failure 18 on file <racelog>, press a key"},
                      FailureCase{
                          "data file marked compacted",
                          [](const ScratchDir& d, WorksheetHarness&) { set_byte(d, "racelog.dat", 16, 'c'); },
                          {},
                          "OPNIFIL\\(\\) error 15 on file <racelog>"},
                      // The header keeps its record length, so the set opens no better
                      // after the rebuild: start-up ends instead of rebuilding again.
                      FailureCase{"open fails again right after the rebuild",
                                  [](const ScratchDir& d, WorksheetHarness&) {
                                    set_byte(d, "racelog.dat", 4, 400 & 0xFF);
                                    set_byte(d, "racelog.dat", 5, 400 >> 8);
                                  },
                                  {"n"},
                                  "OPNIFIL\\(\\) error 14 on file <racelog>"},
                      // A file that is there but cannot be opened is reported, never
                      // taken for missing: nothing is deleted or made again.
                      FailureCase{"a directory in place of the index file",
                                  [](const ScratchDir& d, WorksheetHarness&) {
                                    std::filesystem::remove(d.path() / "racelog.idx");
                                    std::filesystem::create_directory(d.path() / "racelog.idx");
                                  },
                                  {},
                                  "OPNIFIL\\(\\) error 55 on file <racelog>"},
                      FailureCase{"a directory in place of the data file",
                                  [](const ScratchDir& d, WorksheetHarness&) {
                                    std::filesystem::remove(d.path() / "racelog.dat");
                                    std::filesystem::create_directory(d.path() / "racelog.dat");
                                  },
                                  {},
                                  "OPNIFIL\\(\\) error 55 on file <racelog>"},
                      FailureCase{"record layer already initialised",
                                  [](const ScratchDir&, WorksheetHarness& h) { h.store.INTISAM(10, 6, 4); },
                                  {},
                                  "INTISAM\\(\\) failure 125\\.  Press a key"}));

// Every text row of the box on the screen: what stands between its side
// borders, without the margins, one line each.
std::string box_text(const forms::HeadlessTerminal& t) {
  std::string text;
  for (int r = 0; r < forms::kScreenRows; ++r) {
    const std::string row = t.row_cp437(r);
    const size_t left = row.find('\xBA');
    const size_t right = row.rfind('\xBA');
    if (left == std::string::npos || right <= left) continue;
    std::string inside = row.substr(left + 1, right - left - 1);
    const size_t start = inside.find_first_not_of(' ');
    inside = start == std::string::npos ? "" : inside.substr(start, inside.find_last_not_of(' ') - start + 1);
    if (!text.empty() || !inside.empty()) text += inside + "\n";
  }
  while (text.size() >= 2 && text.substr(text.size() - 2) == "\n\n") text.pop_back();
  return text;
}

// `text` as a POSIX extended regular expression that matches it alone.
std::string literally(const std::string& text) {
  std::string re;
  for (const char c : text) {
    if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) re += '\\';
    re += c;
  }
  return re;
}

constexpr uid_t kNobody = 65534;

// Whether this process may act as the user nobody (root) and then be
// kept out by the files' modes; an ordinary user is kept out of its own
// files by their modes alone.
bool can_become_nobody() {
  if (::geteuid() != 0) return true;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root gives its rights away for the start (to nobody); anyone else keeps
// its own, which the modes below refuse.
void become_an_ordinary_user() {
  if (::geteuid() != 0) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::_Exit(99);
}

struct ReasonCase {
  const char* what;
  bool ordinary_user;  // started as an ordinary user (root: as nobody)
  std::function<void(const ScratchDir&)> setup;
  std::string box;  // the box's lines: its own first, then the reason
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.what; }

class StartupReason : public ::testing::TestWithParam<ReasonCase> {};

// A failure that the system gave a reason for keeps its box's line, and
// says under it which file, the reason, and what to do.
TEST_P(StartupReason, TheBoxSaysWhyAndWhatToDo) {
  const ReasonCase& c = GetParam();
  if (c.ordinary_user && !can_become_nobody()) GTEST_SKIP() << "root cannot act as the user nobody here";
  ScratchDir dir;
  c.setup(dir);
  WorksheetHarness h;
  ASSERT_TRUE(h.show_base_window());
  h.terminal.add_key('x');
  h.terminal.set_key_hook([](forms::HeadlessTerminal& t, int) {
    if (t.keys_left() == 0) std::fprintf(stderr, "[box]\n%s[end]\n", box_text(t).c_str());
  });
  EXPECT_EXIT(
      {
        if (c.ordinary_user) become_an_ordinary_user();
        h.sheet.open_file_sets();
      },
      ::testing::ExitedWithCode(1), "\\[box\\]\n" + literally(c.box) + "\\[end\\]");
  // So that the scratch directory can go.
  ::chmod(dir.path().c_str(), 0700);
}

void set_modes(const ScratchDir& d, mode_t dat, mode_t idx, mode_t directory) {
  ::chmod((d.path() / "racelog.dat").c_str(), dat);
  ::chmod((d.path() / "racelog.idx").c_str(), idx);
  ::chmod(d.path().c_str(), directory);
}

const mode_t kOwnOnly =
    ::geteuid() == 0 ? 0600 : 0000;  // root's files kept from nobody, or a user's from itself

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupReason,
    ::testing::Values(
        ReasonCase{"a directory that cannot be written", true,
                   [](const ScratchDir& d) { ::chmod(d.path().c_str(), 0555); },
                   "CREIFIL() failure 17 on file <racelog>, press a key\n"
                   "(racelog.dat cannot be made here: Permission denied.\n"
                   "Start racelog in a directory you can write.)\n"},
        ReasonCase{"files that can be read but not written", true,
                   [](const ScratchDir& d) {
                     store_first_run();
                     set_modes(d, 0444, 0444, 0755);
                   },
                   "OPNIFIL() error 55 on file <racelog>\n"
                   "(racelog.dat cannot be opened for reading and writing:\n"
                   "Permission denied. Start racelog as a user who may write\n"
                   "racelog.dat and racelog.idx, or in another directory.)\n"},
        ReasonCase{"an index file that cannot be read", true,
                   [](const ScratchDir& d) {
                     store_first_run();
                     set_modes(d, 0666, kOwnOnly, 0777);
                   },
                   "OPNIFIL() error 55 on file <racelog>\n"
                   "(racelog.idx cannot be opened for reading and writing:\n"
                   "Permission denied. Start racelog as a user who may write\n"
                   "racelog.dat and racelog.idx, or in another directory.)\n"},
        ReasonCase{"a directory in place of the data file, as root too", false,
                   [](const ScratchDir& d) {
                     store_first_run();
                     std::filesystem::remove(d.path() / "racelog.dat");
                     std::filesystem::create_directory(d.path() / "racelog.dat");
                   },
                   "OPNIFIL() error 55 on file <racelog>\n"
                   "(racelog.dat cannot be opened for reading and writing:\n"
                   "Is a directory. Move it away, or start racelog in\n"
                   "another directory.)\n"},
        ReasonCase{"a FIFO at the data file's temporary name", false,
                   [](const ScratchDir& d) { ::mkfifo((d.path() / "racelog.da~").c_str(), 0600); },
                   "CREIFIL() failure 55 on file <racelog>, press a key\n"
                   "(racelog.da~ or racelog.id~, the names the set is made\n"
                   "under first, cannot be used: Not a regular file. Move it\n"
                   "away, or start racelog in another directory.)\n"},
        ReasonCase{"a FIFO at the index file's temporary name", false,
                   [](const ScratchDir& d) { ::mkfifo((d.path() / "racelog.id~").c_str(), 0600); },
                   "CREIFIL() failure 55 on file <racelog>, press a key\n"
                   "(racelog.da~ or racelog.id~, the names the set is made\n"
                   "under first, cannot be used: Not a regular file. Move it\n"
                   "away, or start racelog in another directory.)\n"},
        ReasonCase{"a FIFO in the index file's place", false,
                   [](const ScratchDir& d) {
                     store_first_run();
                     std::filesystem::remove(d.path() / "racelog.idx");
                     ::mkfifo((d.path() / "racelog.idx").c_str(), 0600);
                   },
                   "OPNIFIL() error 55 on file <racelog>\n"
                   "(racelog.idx cannot be opened for reading and writing:\n"
                   "Not a regular file. Move it away, or start racelog in\n"
                   "another directory.)\n"},
        // Nothing from the system: the box's line alone.
        ReasonCase{"an index file without its data file", false,
                   [](const ScratchDir& d) {
                     store_first_run();
                     std::filesystem::remove(d.path() / "racelog.dat");
                   },
                   "CREIFIL() failure 18 on file <racelog>, press a key\n"}));

// Another program with the set open (a second store here, holding its
// lock): the box, status 1, and the set is left exactly as it was.
TEST(StartupCheckInUse, ASetOpenElsewhereIsRefusedWithoutTouchingIt) {
  ScratchDir dir;
  store_first_run();
  records::PosixFileEnv other_env;
  records::StdConsole other_console;
  records::RecordStore other(other_env, other_console);
  records::FileSetDef other_set = records::racelog_file_set();
  ASSERT_EQ(other.INTISAM(10, 6, 4), 0);
  ASSERT_EQ(other.OPNIFIL(other_set), 0);
  const std::vector<uint8_t> dat = dir.read("racelog.dat"), idx = dir.read("racelog.idx");
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "in the middle of a save" : "open");
    // A save in progress leaves the mark on disk: still no rebuild.
    if (marked) set_byte(dir, "racelog.dat", 16, 'u');
    WorksheetHarness h;
    ASSERT_TRUE(h.show_base_window());
    h.terminal.add_key('x');
    h.terminal.set_key_hook([](forms::HeadlessTerminal& t, int) {
      if (t.keys_left() == 0) print_rows(t, 13, 13);
    });
    EXPECT_EXIT(h.sheet.open_file_sets(), ::testing::ExitedWithCode(1),
                "File set <racelog> is in use by another program\\.  Press a key");
    if (marked) set_byte(dir, "racelog.dat", 16, 0);
    EXPECT_EQ(dir.read("racelog.dat"), dat);
    EXPECT_EQ(dir.read("racelog.idx"), idx);
  }
  EXPECT_EQ(other.close_all_files(), 0);
}

}  // namespace
}  // namespace racelog::app::testing
