// A file under the set's names that cannot be the set's is never written:
// the worksheet ends with the plain-words box, racelog-db repair exits 2
// with the same words whatever its questions are answered, and the file's
// bytes are what they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/shared/weights_record.h"
#include "app/support/db_tool.h"
#include "app/support/worksheet_harness.h"
#include "records/file/posix_file_env.h"
#include "records/store/file_set.h"
#include "records/store/record_store.h"

namespace racelog::app::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Puts a file that is not the set's under one of the set's names, lets the worksheet and
// racelog-db at it, and compares the directory with what it held before. Each Foreign case brings
// its own lay_out step; the one parameterised test then takes the bytes, runs the worksheet, three
// repairs and a verify, and calls unchanged() after each. All the runs share one scratch
// directory, so a change made by an early run would show in the later checks as well. Quiet serves
// the store that builds one of the cases: it prints nothing and never has an answer.
struct Quiet final : records::Console {
  void write(std::string_view) override {}
  bool read_line(std::string&) override { return false; }
};

// Exactly n bytes, so the last line may be broken off: the line is 55 bytes long, and for 5000
// bytes 91 copies give 5005, of which the last 5 are cut.
Bytes text_bytes(size_t n) {
  const std::string line = "Race day notes: the favourite drew post 3, soft going.\n";
  Bytes b;
  while (b.size() < n) b.insert(b.end(), line.begin(), line.end());
  b.resize(n);
  return b;
}

// A data file of this layer for records of 200 bytes, with its index,
// made under the set's names.
void another_record_length(const ScratchDir&) {
  records::PosixFileEnv env;
  Quiet quiet;
  records::RecordStore store(env, quiet);
  records::FileSetDef set = records::racelog_file_set();
  // The one departure from the set's own definition. It has to be made before CREIFIL, which
  // creates the files from this definition.
  set.record_length = 200;
  ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
  ASSERT_EQ(store.CREIFIL(set), 0);
  std::vector<uint8_t> record(200, 0);
  for (int i = 0; i < 7; ++i) {
    // Byte 1 runs from 0 to 6 and is all that tells the seven records apart.
    record[1] = static_cast<uint8_t>(i);
    record[8] = 0x3F;
    ASSERT_EQ(store.ADDREC(0, record.data()), 0);
  }
  ASSERT_EQ(store.close_all_files(), 0);
}

// lay_out runs in a new scratch directory before any bytes are taken, so whatever it leaves there
// counts as the state to be kept. The file name also picks the expected words: "racelog.idx" gives
// the index wording and any other name the data file's.
struct Foreign {
  const char* what;
  const char* file;  // the file that is not the set's
  std::function<void(const ScratchDir&)> lay_out;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its description
// instead of dumping the struct's bytes.
void PrintTo(const Foreign& f, std::ostream* os) { *os << f.what; }

class ForeignFiles : public ::testing::TestWithParam<Foreign> {};

TEST_P(ForeignFiles, AreNeverWritten) {
  ScratchDir dir;
  // A failed ASSERT inside lay_out leaves only that function; this wrapper ends the test as well,
  // so nothing is run on a half-made set.
  ASSERT_NO_FATAL_FAILURE(GetParam().lay_out(dir));
  const bool index = std::string(GetParam().file) == "racelog.idx";
  const Bytes dat = dir.read("racelog.dat");
  const Bytes idx = dir.read("racelog.idx");
  // Kept apart from the bytes, so that an index created where there was none is noticed even if it
  // is empty.
  const bool had_idx = fs::exists(dir.path() / "racelog.idx");
  const auto unchanged = [&](const char* after) {
    EXPECT_EQ(dir.read("racelog.dat"), dat) << after;
    EXPECT_EQ(dir.read("racelog.idx"), idx) << after;
    EXPECT_EQ(fs::exists(dir.path() / "racelog.idx"), had_idx) << after;
    EXPECT_FALSE(fs::exists(dir.path() / "racelog.da~")) << after;
    EXPECT_FALSE(fs::exists(dir.path() / "racelog.id~")) << after;
  };
  const std::string words = index ? "racelog.idx is not a RACELOG index file: nothing was changed."
                                  : "racelog.dat is not a RACELOG data file: nothing was changed.";

  {
    WorksheetHarness h;
    ASSERT_TRUE(h.show_base_window());
    // Keys that say yes to whatever might be asked: consent must not lead to a write either.
    for (int i = 0; i < 8; ++i) h.terminal.add_key('y');
    h.terminal.set_key_hook([](forms::HeadlessTerminal& t, int) { print_rows(t, 10, 16); });
    // The statement runs in a child process, so its exit does not end the test, while anything it
    // wrote to the files would still be seen here. The pattern is matched against the child's
    // standard error.
    EXPECT_EXIT(h.sheet.open_file_sets(), ::testing::ExitedWithCode(1),
                index ? "racelog\\.idx is not a RACELOG index file: nothing was changed\\..*Move it away to "
                        "start afresh\\."
                      : "racelog\\.dat is not a RACELOG data file: nothing was changed\\..*Move it away to "
                        "start afresh\\.");
  }
  unchanged("the worksheet");

  // The same repair with every question refused, with --yes and no input, and with every question
  // accepted. Status, words and files must not depend on the answers.
  for (const auto& [args, input] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"repair"}, "n\nn\nn\nn\n"}, {{"repair", "--yes"}, ""}, {{"repair"}, "y\ny\ny\ny\n"}}) {
    const ToolResult r = run_racelog_db(args, input, dir.path().string());
    EXPECT_EQ(r.status, 2) << args.size() << r.out << r.err;
    EXPECT_EQ(r.err, "racelog-db: .: " + words + " Move it away to start afresh.\n") << r.out;
    unchanged(args.size() == 2 ? "repair --yes" : input.c_str());
  }
  // verify reads it as the set it is not, and says so with status 1 or 2.
  const ToolResult v = run_racelog_db({"verify"}, "", dir.path().string());
  EXPECT_NE(v.status, 0) << v.out;
  unchanged("verify");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignFiles,
    ::testing::Values(Foreign{"a text file", "racelog.dat",
                              [](const ScratchDir& d) { d.write("racelog.dat", text_bytes(5000)); }},
                      Foreign{"a text file beside a sound index", "racelog.dat",
                              [](const ScratchDir& d) {
                                // The whole set is made first and then only the data file is
                                // replaced, so the index beside it stays as the first run left it.
                                store_first_run();
                                d.write("racelog.dat", text_bytes(1890));
                              }},
                      Foreign{"a zero-filled file", "racelog.dat",
                              [](const ScratchDir& d) { d.write("racelog.dat", Bytes(4096, 0)); }},
                      Foreign{"a data file of another record length", "racelog.dat", another_record_length},
                      Foreign{"a link to a text file", "racelog.dat",
                              [](const ScratchDir& d) {
                                d.write("notes.txt", text_bytes(3000));
                                // The target is a relative name, which is resolved from the link's
                                // own directory. Reading racelog.dat follows the link, so the
                                // comparisons cover the bytes of notes.txt.
                                fs::create_symlink("notes.txt", d.path() / "racelog.dat");
                              }},
                      Foreign{"a text file at the index's name", "racelog.idx",
                              [](const ScratchDir& d) {
                                store_first_run();
                                d.write("racelog.idx", text_bytes(2048));
                              }}),
    [](const ::testing::TestParamInfo<Foreign>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace racelog::app::testing
