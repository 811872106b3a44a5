// Start-up on missing and damaged files in a real terminal: the rebuild's
// talk on the screen with its question answered from the keyboard, the
// boxes, a clean worksheet afterwards, and failures ending with status 1.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

namespace fs = std::filesystem;

struct Line {
  int row;
  std::string text;  // the row's start
};

struct DamageCase {
  const char* what;
  std::function<void(const fs::path&)> damage;
  // A question to wait for and the line to answer it with.
  std::string question;
  std::string answer;
  std::vector<Line> console;  // shown when the box comes up
  std::string box;
  int exit_status;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

const std::vector<Line> kRebuildLines = {
    {1, "Rebuilding file <racelog>"},
    {4, "Examining data file racelog.dat."},
    {6, "Rebuilding data file."},
    {8, "Data file rebuild complete (1890 bytes / 1 active records)."},
    {10, "Examining index file racelog.idx."},
    {12, "Rebuilding index fi"},  // the box covers the rest
};

void set_record_length_400(const fs::path& dir) {
  poke(dir / "racelog.dat", 4, 400 & 0xFF);
  poke(dir / "racelog.dat", 5, 400 >> 8);
}

void fifo_in_place_of(const fs::path& file) {
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
}

const std::string kLengthQuestion = "Use parameter file value? (y or n)>> ";

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

// The box on the screen, found by its top border: a box with the system's
// reason under its line stands taller than one without.
Box shown_box(const PaneScreen& screen) {
  for (int r = 0; r < screen.rows(); ++r) {
    for (int c = 0; c < screen.cols(); ++c)
      if (screen.at(r, c).ch == "╔") return box_at(screen, r);
  }
  return Box{};
}

TEST_P(DamagedFiles, StartUpRepairsOrReportsAndLeavesTheTerminalSane) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const DamageCase& c = GetParam();
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  c.damage(s.dir());

  s.start();
  if (!c.question.empty()) {
    s.wait_for_text(c.question);
    s.type(c.answer);
    s.wait_for_text(c.question + c.answer);  // echoed as typed
    s.keys({"Enter"});
  }
  const PaneScreen screen = s.wait_for_text(c.box);
  EXPECT_EQ(shown_box(screen).text, c.box) << screen.dump();
  for (const Line& line : c.console)
    EXPECT_EQ(screen.text(line.row, 0, static_cast<int>(line.text.size())), line.text)
        << "row " << line.row << "\n"
        << screen.dump();
  s.keys({"Enter"});
  if (c.exit_status == 0) {
    // The rebuild's text is gone: exactly the worksheet, then a normal end.
    expect_worksheet(s, SheetView{});
    s.keys({"Escape"});
  }
  EXPECT_EQ(s.exit_status(), c.exit_status);
  s.expect_terminal_restored();
  if (c.exit_status == 0) {
    const CommandResult verify = verify_store(s.dir());
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(read_store(s.dir()).active_records, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFiles,
    ::testing::Values(
        DamageCase{"index file missing", [](const fs::path& d) { fs::remove(d / "racelog.idx"); }, "", "",
                   kRebuildLines, "1 database(s) rebuilt.  Press a key", 0},
        // A header that disagrees with the set's definition is damage too.
        DamageCase{"index file header damaged", [](const fs::path& d) { poke(d / "racelog.idx", 18, 0); }, "",
                   "", kRebuildLines, "1 database(s) rebuilt.  Press a key", 0},
        DamageCase{"update mark of an interrupted rebuild",
                   [](const fs::path& d) { poke(d / "racelog.dat", 16, 0xFF); },
                   "",
                   "",
                   {{1, "Rebuilding file <racelog>"},
                    {4, "Examining data file racelog.dat."},
                    {5, "Data File is corrupt (flag = -1)."},
                    {7, "Rebuilding data file."},
                    {9, "Data file rebuild complete (1890 bytes / 1 active records)."}},
                   "1 database(s) rebuilt.  Press a key",
                   0},
        DamageCase{"record length differs, the definition's value taken",
                   set_record_length_400,
                   kLengthQuestion,
                   "y",
                   {{6, "WARNING: data record length discrepancy."},
                    {7, "Parameter file data record length = 378"},
                    {8, "        Header data record length = 400"},
                    {10, kLengthQuestion + "y"}},
                   "1 database(s) rebuilt.  Press a key",
                   0},
        // The header keeps 400, so the set opens no better after the
        // rebuild: start-up ends instead of rebuilding again and again.
        DamageCase{"record length differs, the header's value kept",
                   set_record_length_400,
                   kLengthQuestion,
                   "n",
                   {{10, kLengthQuestion + "n"}},
                   "OPNIFIL() error 14 on file <racelog>",
                   1},
        DamageCase{"data file missing with the index present",
                   [](const fs::path& d) { fs::remove(d / "racelog.dat"); },
                   "",
                   "",
                   {},
                   "CREIFIL() failure 18 on file <racelog>, press a key",
                   1},
        // Every header field of the index file that the open tests, and
        // those of the data file that the definition gives, are rebuilt.
        DamageCase{"index file version damaged", [](const fs::path& d) { poke(d / "racelog.idx", 0, 96); },
                   "", "", kRebuildLines, "1 database(s) rebuilt.  Press a key", 0},
        DamageCase{"index file counting another number of indexes",
                   [](const fs::path& d) { poke(d / "racelog.idx", 60, 3); }, "", "", kRebuildLines,
                   "1 database(s) rebuilt.  Press a key", 0},
        DamageCase{"data file version and node size damaged",
                   [](const fs::path& d) {
                     poke(d / "racelog.dat", 0, 96);
                     poke(d / "racelog.dat", 3, 4);
                   },
                   "",
                   "",
                   {{5, "Data file header: version 96 replaced by 97."},
                    {6, "Data file header: node size 1024 replaced by 0."}},
                   "1 database(s) rebuilt.  Press a key",
                   0},
        // Anything but a regular file at a name of the set is refused at
        // once and never waited on.
        DamageCase{"a FIFO in the data file's place",
                   [](const fs::path& d) { fifo_in_place_of(d / "racelog.dat"); },
                   "",
                   "",
                   {},
                   "OPNIFIL() error 55 on file <racelog>",
                   1},
        DamageCase{"a FIFO in the index file's place",
                   [](const fs::path& d) { fifo_in_place_of(d / "racelog.idx"); },
                   "",
                   "",
                   {},
                   "OPNIFIL() error 55 on file <racelog>",
                   1},
        DamageCase{"a FIFO at the data file's temporary name",
                   [](const fs::path& d) {
                     fs::remove(d / "racelog.dat");
                     fs::remove(d / "racelog.idx");
                     fifo_in_place_of(d / "racelog.da~");
                   },
                   "",
                   "",
                   {},
                   "CREIFIL() failure 55 on file <racelog>, press a key",
                   1},
        DamageCase{"a FIFO at the index file's temporary name",
                   [](const fs::path& d) {
                     fs::remove(d / "racelog.dat");
                     fs::remove(d / "racelog.idx");
                     fifo_in_place_of(d / "racelog.id~");
                   },
                   "",
                   "",
                   {},
                   "CREIFIL() failure 55 on file <racelog>, press a key",
                   1},
        DamageCase{"data file marked compacted",
                   [](const fs::path& d) { poke(d / "racelog.dat", 16, 'c'); },
                   "",
                   "",
                   {},
                   "OPNIFIL() error 15 on file <racelog>",
                   1}));

// A data file shorter than its header holds nothing to rebuild from: the
// box says so in plain words and what to do, the files stay as they are,
// and the status is 1.
TEST(DamagedFilesBeyondRepair, ADataFileShorterThanItsHeaderIsExplained) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  fs::resize_file(s.dir() / "racelog.dat", 40);
  s.start();
  const PaneScreen screen = s.wait_for_text("racelog-db verify tells more.  Press a key");
  EXPECT_TRUE(screen.contains("racelog.dat is damaged beyond repair.")) << screen.dump();
  EXPECT_TRUE(screen.contains("Moving both files away starts afresh;")) << screen.dump();
  s.keys({"Enter"});
  EXPECT_EQ(s.exit_status(), 1);
  s.expect_terminal_restored();
  EXPECT_EQ(fs::file_size(s.dir() / "racelog.dat"), 40u);
}

// Damage on the first weight's key path, met by the save itself (it comes
// after the start's check): the set is rebuilt in the same run, with the
// rebuild's box, and the edit is stored all the same.
TEST(DamagedFilesInASave, TheSetIsRebuiltAndTheEditStored) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  s.start();
  expect_worksheet(s, SheetView{});
  // The one leaf claims more bytes of entries than a leaf holds.
  poke(s.dir() / "racelog.idx", 512 + 10, 0xFF);
  poke(s.dir() / "racelog.idx", 512 + 11, 0x7F);
  s.keys({"Left"});  // to the weight of "Post Position"
  s.type("2.5");
  s.keys({"Tab"});
  SheetView typed;
  typed.weights[0] = "  2.5";
  s.wait_for([&](const PaneScreen& screen) { return typed.shown_on(screen); }, "the new weight");
  s.keys({"F10"});
  const PaneScreen screen = s.wait_for_text("1 database(s) rebuilt.  Press a key");
  EXPECT_TRUE(screen.contains("Rebuilding file <racelog>")) << screen.dump();
  s.keys({"Enter"});
  EXPECT_EQ(s.exit_status(), 0);
  s.expect_terminal_restored();
  EXPECT_EQ(read_store(s.dir()).weight(0), 2.5);
  const CommandResult verify = verify_store(s.dir());
  EXPECT_EQ(verify.status, 0) << verify.output;
}

TEST(DamagedFilesAfterFailure, AFailedCreationLeavesNoDataFileBehind) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  // An index file alone, as a crash or a careless copy might leave it.
  ASSERT_TRUE(store_first_run(s));
  fs::remove(s.dir() / "racelog.dat");
  const auto index_before = fs::file_size(s.dir() / "racelog.idx");
  s.start();
  s.wait_for_text("CREIFIL() failure 18 on file <racelog>, press a key");
  s.keys({"Enter"});
  EXPECT_EQ(s.exit_status(), 1);
  EXPECT_FALSE(fs::exists(s.dir() / "racelog.dat"));
  EXPECT_EQ(fs::file_size(s.dir() / "racelog.idx"), index_before);
}

}  // namespace
}  // namespace racelog::e2e
