#pragma once
// The operations that the crash sweeps (a kill, a power cut) stop at every
// change, and what both look at afterwards: the records on disk and the
// program's start-up sequence.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "records/support/faulty_file_env.h"
#include "records/support/record_fixture.h"
#include "records/support/scratch_dir.h"

namespace racelog::records::testing {

using Records = std::vector<RacelogRecord>;

// The active records of a data file as the disk has them, sorted.
Records stored_records(const std::string& dat);

// The program's start-up sequence: open; create a set without a data file;
// rebuild a damaged set or one without its index, then open once more.
int start_up(RecordStore& store, FileSetDef& set, const std::string& dat);

// The files of a set and what a run sees of them.
struct Files {
  std::vector<uint8_t> dat, idx;
  bool has_dat = false, has_idx = false;
};

using SweepOp = int (*)(RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string& dat);

struct SweepCase {
  const char* what;
  // Makes the starting files with a normal layer (f is an empty set's
  // scratch fixture, not yet initialised).
  std::function<void(RecordFixture& f)> prepare;
  // The operation, on an initialised store whose set is closed; `faults`
  // sits between the store and the disk. Its result in a run without a
  // stop is checked against `result`.
  std::function<int(RecordStore& store, FileSetDef& set, FaultyFileEnv& faults, const std::string& dat)> run;
  int result = 0;
  // For an operation made to fail: the same operation without the fault.
  // What it would have stored is a third outcome that a stop may leave.
  SweepOp intended = nullptr;
  // Whether the starting records may come out again: not when they hold
  // what a stop tore, which the operation is to put right.
  bool before_accepted = true;
};

inline void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.what; }

// The operations and their starting files, the cases of both sweeps.
std::vector<SweepCase> sweep_cases();
// Cases on pairs over the start's full-check bound, which a start trusts
// once they open: an add that splits a leaf, a rebuild. (A creation makes
// an empty pair whatever the bound; expect_files_as_left_sound judges its
// files as such a start would.)
std::vector<SweepCase> sweep_cases_over_the_full_check_bound();

// Lays out the starting files, and nothing else, in dir.
void lay_out(const ScratchDir& dir, const Files& start);
// What the case's operation stores when it runs without its fault, on the
// starting files (laid out in dir); the records after the failing run when
// it has no such operation.
Records intended_records(const SweepCase& c, const ScratchDir& dir, const Files& start);

// What both sweeps share: the case's starting files, made once with a normal
// layer, and the scratch directory that each run lays them out in.
class SweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override;
  std::string dat() const { return dir_.path("racelog.dat"); }
  // The worksheet's set, kept in the scratch directory.
  FileSetDef set() const;

  ScratchDir dir_;
  std::string base_name_ = dir_.path("racelog");
  Files start_;
};

// After a stop: the start-up sequence on the files of set as they are must
// give a sound set holding the records of one of `accepted`, which opens
// again without repair and takes the next save.
void expect_next_start_repairs(FileSetDef set, const std::string& dat, const std::vector<Records>& accepted);

// After a stop, before any repair: the files of set as the stop left them
// must be sound as they stand when neither file carries an update mark (a
// start over the full-check bound trusts such a set), and a marked set, or
// one without its index file, must come out sound from the rebuild alone;
// either way with the records of one of `accepted`. A rebuilt set is left
// as the rebuild made it: the start-up sequence on a marked set is the same
// rebuild after an open that answers the mark.
void expect_files_as_left_sound(FileSetDef set, const std::vector<Records>& accepted);

}  // namespace racelog::records::testing
