// The real program losing its power at chosen points of a first run (the
// creation of its files, then F10) and of a save that moves the key (a new
// first weight, F10). The program is the worksheet built over the
// power-loss env of the record tests (racelog-power-cut): at the chosen
// change it lays out the files as the disk would hold them after the cut,
// by one of the loss models, and dies. Each cut is followed by a normal
// start of racelog: the worksheet shows the old or the new weights, F10
// saves, and racelog-db finds the set sound.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

constexpr int kPowerCut = 137;  // the power-cut program's status when the power went

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string power_cut_binary() { return RACELOG_BINARY_DIR "/racelog-power-cut"; }

// The program with the power going at change k, by model (an index into
// the loss models) drawn with seed k. For a save, the first weight is set
// to 2.5 first. Answers the status: kPowerCut, or 0 when the run made
// fewer changes than k.
std::optional<int> run_with_power_cut(TmuxSession& s, long k, int model, bool save) {
  s.start_program(power_cut_binary(),
                  "RACELOG_POWER_CUT=" +
                      shell_quote(std::to_string(k) + " " + std::to_string(model) + " " + std::to_string(k)));
  bool boxed = false, edited = false, ended = false;
  SheetView typed;
  typed.weights[0] = "  2.5";
  const bool done = test_support::poll([&] {
    if (s.finished()) return true;
    const PaneScreen screen = s.screen();
    if (!boxed && screen.contains("1 database(s) created. Press a key")) {
      s.keys({"Enter"});
      boxed = true;
    } else if (!edited && !ended && screen.contains("Post Position") && !screen.contains("database(s)")) {
      if (save) {
        s.keys({"Left"});  // to the weight of "Post Position"
        s.type("2.5");
        s.keys({"Tab"});
        edited = true;
      } else {
        s.keys({"F10"});
        ended = true;
      }
    } else if (edited && !ended && typed.shown_on(screen)) {
      s.keys({"F10"});
      ended = true;
    }
    return false;
  });
  if (!done) ADD_FAILURE() << "the run did not end; the screen:\n" << s.screen().dump();
  return s.exit_status();
}

class PowerCutInAFirstRun : public ::testing::TestWithParam<long> {};

// The creation makes about a dozen changes, the first save as many again.
TEST_P(PowerCutInAFirstRun, TheNextStartShowsTheDefaultsAndSaves) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  const long k = GetParam();
  for (int model = 0; model < 9; model += 4) {
    SCOPED_TRACE(::testing::Message() << "power cut at change " << k << ", model " << model);
    std::filesystem::remove(s.dir() / "racelog.dat");
    std::filesystem::remove(s.dir() / "racelog.idx");
    EXPECT_EQ(run_with_power_cut(s, k, model + static_cast<int>(k % 4), false), kPowerCut);
    expect_next_start_repairs(s, "  1.0", "  1.0");
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, PowerCutInAFirstRun, ::testing::Values(2, 6, 9, 11, 14, 18, 22, 25));

class PowerCutInASave : public ::testing::TestWithParam<long> {};

// The save that moves the key: the record's copy, the update mark with its
// note and their flushes, the leaf and the index header, the index's flush,
// the record and its flush, the mark's clear and the close's flush.
TEST_P(PowerCutInASave, TheNextStartShowsTheOldOrTheNewWeightAndSaves) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  const std::vector<uint8_t> dat = read_file(s.dir() / "racelog.dat");
  const std::vector<uint8_t> idx = read_file(s.dir() / "racelog.idx");
  const long k = GetParam();
  for (int model = 0; model < 9; model += 4) {
    SCOPED_TRACE(::testing::Message() << "power cut at change " << k << ", model " << model);
    write_file(s.dir() / "racelog.dat", dat);
    write_file(s.dir() / "racelog.idx", idx);
    EXPECT_EQ(run_with_power_cut(s, k, model + static_cast<int>(k % 4), true), kPowerCut);
    expect_next_start_repairs(s, "  1.0", "  2.5");
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, PowerCutInASave, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));

}  // namespace
}  // namespace racelog::e2e
