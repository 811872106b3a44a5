// racelog-db repair on real files: the worksheet's start-up steps without a
// terminal, the rebuild's questions answered from standard input or by
// --yes, and its exit status from the set's state afterwards.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/support/db_tool.h"
#include "app/support/worksheet_harness.h"
#include "records/check/file_set_check.h"
#include "records/file/posix_file_env.h"
#include "records/store/record_store.h"

namespace racelog::app::testing {
namespace {

// Stores a fresh file set in a scratch directory, damages it by overwriting single bytes or
// removing a file, runs racelog-db repair on it and compares exit status, output and files. The
// damage comes after store_first_run(), because it rewrites bytes of files that must already
// exist. Repair checks the state the set is left in, RepairTranscript the exact standard output,
// and the last two tests the cases that end with status 2 and leave the directory as it was.
// Status 0 goes with a sound set and 1 with one still damaged.
void set_byte(const ScratchDir& dir, const char* name, size_t offset, uint8_t value) {
  std::vector<uint8_t> bytes = dir.read(name);
  bytes.at(offset) = value;
  dir.write(name, bytes);
}

// The length is stored low byte first: 400 is 0x190, so offset 4 gets 0x90 and offset 5 gets 0x01.
// Only the header changes; the record itself keeps its 378 bytes, which is why answering y to the
// parameter file value recovers it.
void set_record_length(const ScratchDir& dir, int length) {
  set_byte(dir, "racelog.dat", 4, static_cast<uint8_t>(length & 0xFF));
  set_byte(dir, "racelog.dat", 5, static_cast<uint8_t>(length >> 8));
}

// Asks the checker directly instead of relying on the tool's own verdict. An empty list of
// problems means sound.
bool sound(const ScratchDir& dir) {
  records::PosixFileEnv env;
  return records::check_file_set(env, records::racelog_file_set(), dir.path().string()).empty();
}

// What the worksheet's start writes on its console for the same rebuild
// (the base window shows it line by line), here as one text.
std::string rebuild_lines(const std::string& after_examining) {
  // The argument goes right after the full stop, before the blank line, so it must bring its own
  // leading newlines. The sizes and counts are literals that hold for the single record of
  // store_first_run(); a different first run would change them.
  return "\nRebuilding file <racelog>\n"
         "\n\nExamining data file racelog.dat." +
         after_examining +
         "\n\nRebuilding data file.\n"
         "\nData file rebuild complete (1890 bytes / 1 active records)."
         "\n\nExamining index file racelog.idx."
         "\n\nRebuilding index file with Batch Size = 887.\n"
         " B1 "
         "\nIndex file rebuild complete (1 entries).\n";
}

// The options go between "repair" and the directory. The input is all that standard input holds,
// so an empty one ends at the first question.
struct RepairCase {
  const char* what;
  std::function<void(const ScratchDir&)> damage;
  std::vector<std::string> options;
  std::string input;
  int status;
  const char* err;  // a part of standard error ("" for none at all)
  bool sound_afterwards;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RepairCase. Without it a failure would print the case as raw bytes.
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.what; }

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, RunsTheStartUpStepsAndSaysHowTheSetIsLeft) {
  const RepairCase& c = GetParam();
  ScratchDir dir;
  store_first_run();
  c.damage(dir);
  std::vector<std::string> args = {"repair"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(dir.path().string());
  // The tool is started in the root directory, so it can find the set only through the path in its
  // arguments. The transcript test covers the other way, with no path and the set in the working
  // directory.
  const ToolResult r = run_racelog_db(args, c.input, "/");
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  if (*c.err == '\0')
    EXPECT_EQ(r.err, "");
  else
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  EXPECT_EQ(sound(dir), c.sound_afterwards);
  if (c.sound_afterwards) {
    // The worksheet's record came through: it opens at once, with its weights.
    WorksheetHarness h;
    // The store is opened by hand and h.start() is not called, so a set that cannot be opened as
    // it stands shows up as a nonzero result here.
    ASSERT_EQ(h.store.INTISAM(10, 6, 4), 0);
    records::FileSetDef set = records::racelog_file_set();
    ASSERT_EQ(h.store.OPNIFIL(set), 0);
    WeightsRecord rec;
    ASSERT_EQ(h.store.FRSREC(0, rec.data()), 0);
    // The first weight and the last of the thirteen names, to see that both ends of the record
    // survived.
    EXPECT_EQ(rec.weight(0), 1.0);
    EXPECT_EQ(rec.name(12), "Collision Avoidance");
  }
}

// 400 is the length that set_record_length() plants in these cases. The text stops after the
// prompt with no newline, since the answer follows on the same line.
const std::string kDiscrepancy =
    "\n\nWARNING: data record length discrepancy."
    "\nParameter file data record length = 378"
    "\n        Header data record length = 400"
    "\n\nUse parameter file value? (y or n)>> ";

// The caller puts the directory in front, as the tool was given it, or "." when it was given none.
std::string where(const char* tail) { return std::string(": the file set racelog ") + tail; }

// A lost index or a changed byte 16 is rebuilt without a question; a differing record length asks
// first. With "maybe" the question is put again and the following y accepted, while n or the end
// of input leaves the 400 in the header, so the set stays unsound and the status is 1.
INSTANTIATE_TEST_SUITE_P(
    Damage, Repair,
    ::testing::Values(
        RepairCase{"index file lost",
                   [](const ScratchDir& d) { std::filesystem::remove(d.path() / "racelog.idx"); },
                   {},
                   "",
                   0,
                   "",
                   true},
        RepairCase{"marked in the middle of a save",
                   [](const ScratchDir& d) { set_byte(d, "racelog.dat", 16, 'u'); },
                   {},
                   "",
                   0,
                   "",
                   true},
        RepairCase{"marked by an interrupted rebuild",
                   [](const ScratchDir& d) { set_byte(d, "racelog.dat", 16, 0xFF); },
                   {},
                   "",
                   0,
                   "",
                   true},
        RepairCase{"record length differs, answered on standard input",
                   [](const ScratchDir& d) { set_record_length(d, 400); },
                   {},
                   "maybe\ny\n",
                   0,
                   "",
                   true},
        RepairCase{"record length differs, --yes",
                   [](const ScratchDir& d) { set_record_length(d, 400); },
                   {"--yes"},
                   "",
                   0,
                   "",
                   true},
        RepairCase{"record length differs, answered no: still damaged",
                   [](const ScratchDir& d) { set_record_length(d, 400); },
                   {},
                   "n\n",
                   1,
                   "OPNIFIL() error 14 on file <racelog>",
                   false},
        RepairCase{"record length differs, no input: taken as no",
                   [](const ScratchDir& d) { set_record_length(d, 400); },
                   {},
                   "",
                   1,
                   "OPNIFIL() error 14 on file <racelog>",
                   false},
        RepairCase{"a sound set is left alone", [](const ScratchDir&) {}, {}, "", 0, "", true}));

// The whole transcript of each case above, on standard output: the rebuild's
// lines exactly as the worksheet's start shows them, then the verdict.
TEST(RepairTranscript, IsTheWorksheetsConsoleTextThenOneLine) {
  // Only sets that end up sound are listed, so status 0 is expected throughout. The flag in the
  // second text is the planted byte in decimal: 'u' is 117.
  const struct {
    std::function<void(const ScratchDir&)> damage;
    std::vector<std::string> options;
    std::string input;
    std::string rebuild;  // rebuild_lines() of what is between examining and rebuilding
    const char* verdict;
  } cases[] = {
      {[](const ScratchDir& d) { std::filesystem::remove(d.path() / "racelog.idx"); },
       {},
       "",
       "",
       "was rebuilt and is sound"},
      {[](const ScratchDir& d) { set_byte(d, "racelog.dat", 16, 'u'); },
       {},
       "",
       "\nData File is corrupt (flag = 117).",
       "was rebuilt and is sound"},
      // Answers read from a pipe are written after their question.
      {[](const ScratchDir& d) { set_record_length(d, 400); },
       {},
       "maybe\ny\n",
       kDiscrepancy + "maybe\nImproper choice. Try again (y or n)>> y\n",
       "was rebuilt and is sound"},
      {[](const ScratchDir& d) { set_record_length(d, 400); },
       {"--yes"},
       "",
       kDiscrepancy + "y\n",
       "was rebuilt and is sound"},
      {[](const ScratchDir&) {}, {}, "", "", "is sound; nothing needed repair"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    store_first_run();
    c.damage(dir);
    std::vector<std::string> args = {"repair"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolResult r = run_racelog_db(args, c.input, dir.path().string());
    // The verdict's wording decides what is expected before it: with "rebuilt" in it the whole
    // rebuild text, otherwise nothing, so a sound set must yield exactly one line.
    const bool rebuilt = std::string(c.verdict).find("rebuilt") != std::string::npos;
    EXPECT_EQ(r.out, (rebuilt ? rebuild_lines(c.rebuild) : "") + "." + where(c.verdict) + "\n") << c.verdict;
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// A worksheet (here a second store holding the set's lock) has the set
// open: repair says so, exits 2 and changes nothing, even when the set
// carries the mark of the save in progress.
TEST(RepairInUse, ASetHeldByAnotherProgramIsLeftAlone) {
  // The other store keeps the set open through both passes. Its environment and console are
  // declared before it, so they are destroyed after it.
  ScratchDir dir;
  store_first_run();
  records::PosixFileEnv other_env;
  records::StdConsole other_console;
  records::RecordStore other(other_env, other_console);
  records::FileSetDef other_set = records::racelog_file_set();
  ASSERT_EQ(other.INTISAM(10, 6, 4), 0);
  ASSERT_EQ(other.OPNIFIL(other_set), 0);
  // The unmarked pass has to come first, because the mark stays in the file until it is taken out
  // after the loop.
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "in the middle of a save" : "open");
    if (marked) set_byte(dir, "racelog.dat", 16, 'u');
    // Read after the mark is planted, so the comparison also fails if repair clears the mark.
    const std::vector<uint8_t> dat = dir.read("racelog.dat"), idx = dir.read("racelog.idx");
    // With --yes every question would already be answered, so only the lock stands between the
    // tool and a rebuild.
    const ToolResult r = run_racelog_db({"repair", "--yes"}, "", dir.path().string());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("racelog-db: .: the file set racelog is in use by another program"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir.read("racelog.dat"), dat);
    EXPECT_EQ(dir.read("racelog.idx"), idx);
  }
  // Takes out the mark planted by hand, so that the other store does not close a set carrying a
  // mark it never wrote.
  set_byte(dir, "racelog.dat", 16, 0);
  EXPECT_EQ(other.close_all_files(), 0);
}

// Nothing to repair, or nothing that can be reached: status 2, and no
// file is made.
TEST(RepairRefuses, WhatCannotBeReadWithStatusTwoAndMakesNothing) {
  ScratchDir dir;
  // The first case names no directory and is reported as "."; no-such-dir is looked up from the
  // scratch directory, where the tool runs. Neither a nor b exists, yet the complaint is about
  // their number.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"repair"}, "racelog-db: .: there is no file set racelog here (racelog.dat is missing)"},
      {{"repair", "no-such-dir"}, "racelog-db: no-such-dir: cannot be entered: No such file or directory"},
      {{"repair", "--bogus"}, "unknown option \"--bogus\""},
      {{"repair", "a", "b"}, "too many arguments for repair"},
  };
  for (const auto& c : cases) {
    const ToolResult r = run_racelog_db(c.args, "", dir.path().string());
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The directory starts empty and is shared by the cases, so this catches any leftover,
    // including a directory created under one of the names given.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace racelog::app::testing
