// The POSIX env: transfers at an offset keep no position between calls, and
// every call that fails gives the system's reason with its answer, and the
// env keeps none of it for the next call.

#include "records/file/posix_file_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/support/scratch_dir.h"

namespace racelog::records {
namespace {

using testing::ScratchDir;

// The writes go to the far offset first and the near one second, and the reads then jump 102, 0,
// 50, 104, so a position carried over from an earlier call would bring back the wrong bytes or
// counts.
TEST(PosixFileEnv, TransfersAtAnOffsetKeepNoPosition) {
  ScratchDir dir;
  PosixFileEnv env;
  const std::string name = dir.path("t.dat");
  const int h = env.create_exclusive(name.c_str()).handle();
  ASSERT_GE(h, 0);
  const std::vector<uint8_t> high{1, 2, 3, 4}, low{9, 8};
  // Starting at 100 in an empty file makes it 104 bytes long and leaves a hole below, of which the
  // next write fills only bytes 0 and 1.
  ASSERT_EQ(env.write_at(h, 100, high.data(), high.size()).value, 4);
  ASSERT_EQ(env.write_at(h, 0, low.data(), low.size()).value, 2);  // before the last one
  // The filler 0xEE is none of the bytes written, so the checks on got cannot pass unless the read
  // really stored something.
  std::vector<uint8_t> got(8, 0xEE);
  // Of the eight bytes asked for, only offsets 102 and 103 exist; they are the last two of high, 3
  // and 4.
  EXPECT_EQ(env.read_at(h, 102, got.data(), got.size()).value, 2);  // fewer only at the end
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(got[1], 4);
  EXPECT_EQ(env.read_at(h, 0, got.data(), 2).value, 2);
  EXPECT_EQ(got[0], 9);
  EXPECT_EQ(got[1], 8);
  // got[0] still holds 9 from the read before, so a zero here must have come from the file.
  EXPECT_EQ(env.read_at(h, 50, got.data(), 1).value, 1);  // the hole reads as zero
  EXPECT_EQ(got[0], 0);
  // Offset 104 is exactly the end (100 + 4): reading there is no failure, just a count of 0.
  EXPECT_EQ(env.read_at(h, 104, got.data(), 1).value, 0);
  EXPECT_EQ(env.read_at(h, -1, got.data(), 1).value, FileEnv::kBadPosition);
  EXPECT_EQ(env.write_at(h, -1, low.data(), 1).value, FileEnv::kBadPosition);
  EXPECT_EQ(env.close(h).value, 0);
  // The size is still 100 + 4, so the write at 0 was not appended and the refused write at -1
  // added nothing.
  EXPECT_EQ(testing::file_bytes(name).size(), 104u);
}

TEST(PosixFileEnv, EveryFailingCallAnswersWithItsReason) {
  ScratchDir dir;
  // The first two files are created below; the other two paths must stay absent, and the directory
  // "no" is never made, so creating a file in it fails because of its parent.
  const std::string there = dir.path("there.dat"), other = dir.path("other.dat");
  const std::string missing = dir.path("missing.dat"), in_missing_dir = dir.path("no/such.dat");
  {
    PosixFileEnv setup;
    for (const std::string& name : {there, other}) {
      const int h = setup.create_exclusive(name.c_str()).handle();
      ASSERT_GE(h, 0);
      ASSERT_EQ(setup.close(h).value, 0);
    }
  }
  // One failing call, with the value and the reason text its answer must carry; the text is
  // compared whole.
  struct Case {
    const char* what;
    // The lambdas capture the paths and the buffer by reference, so the table must not outlive
    // this test body.
    std::function<SystemAnswer(PosixFileEnv&)> call;
    long expected;
    const char* reason;
  };
  uint8_t byte = 0;
  const Case cases[] = {
      {"create over an existing name", [&](PosixFileEnv& e) { return e.create_exclusive(there.c_str()); },
       FileEnv::kAlreadyExists, "File exists"},
      {"create in a missing directory",
       [&](PosixFileEnv& e) { return e.create_exclusive(in_missing_dir.c_str()); }, -1,
       "No such file or directory"},
      {"open of a missing file", [&](PosixFileEnv& e) { return e.open_existing(missing.c_str()); }, -1,
       "No such file or directory"},
      {"read at a negative offset",
       [&](PosixFileEnv& e) {
         const int h = e.open_read_only(there.c_str()).handle();
         const SystemAnswer r = e.read_at(h, -1, &byte, 1);
         // This close comes after the failure and before the reason is checked, so r has to carry
         // its own reason through a later call.
         e.close(h);
         return r;
       },
       FileEnv::kBadPosition, "Invalid argument"},
      {"write through a read-only handle",
       [&](PosixFileEnv& e) {
         const int h = e.open_read_only(there.c_str()).handle();
         const SystemAnswer r = e.write_at(h, 0, &byte, 1);
         e.close(h);
         return r;
       },
       -1, "Bad file descriptor"},
      {"read of a closed handle", [&](PosixFileEnv& e) { return e.read_at(-1, 0, &byte, 1); }, -1,
       "Bad file descriptor"},
      {"close of a closed handle", [&](PosixFileEnv& e) { return e.close(-1); }, -1, "Bad file descriptor"},
      {"flush of a closed handle", [&](PosixFileEnv& e) { return e.flush(-1); }, -1, "Bad file descriptor"},
      {"remove of a missing file", [&](PosixFileEnv& e) { return e.remove(missing.c_str()); }, -1,
       "No such file or directory"},
      {"rename onto an existing name",
       [&](PosixFileEnv& e) { return e.rename_new(there.c_str(), other.c_str()); }, FileEnv::kAlreadyExists,
       "File exists"},
      {"rename of a missing file",
       [&](PosixFileEnv& e) { return e.rename_new(missing.c_str(), dir.path("n").c_str()); }, -1,
       "No such file or directory"},
      {"flush of a missing directory",
       [&](PosixFileEnv& e) { return e.flush_directory(in_missing_dir.c_str()); }, -1,
       "No such file or directory"},
      {"lock of a missing file", [&](PosixFileEnv& e) { return e.lock(missing.c_str()); }, -1,
       "No such file or directory"},
      {"lock held by another open",
       [&](PosixFileEnv& e) {
         // The first lock is still held during the second attempt. Both come from one env in one
         // process, so the lock has to exclude by open file, not by process.
         const int first = e.lock(there.c_str()).handle();
         const SystemAnswer r = e.lock(there.c_str());
         e.unlock(first);
         return r;
       },
       FileEnv::kLocked, "Resource temporarily unavailable"},
      {"unlock of a closed handle", [&](PosixFileEnv& e) { return e.unlock(-1); }, -1, "Bad file descriptor"},
      {"permissions of a missing file", [&](PosixFileEnv& e) { return e.permissions(missing.c_str()); }, -1,
       "No such file or directory"},
      {"permissions given to a missing file",
       [&](PosixFileEnv& e) { return e.set_permissions(missing.c_str(), 0600); }, -1,
       "No such file or directory"},
  };
  // The cases share the two files, and a call that wrongly succeeded, such as the rename onto
  // other.dat, could take there.dat away from the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new env for each case keeps one failure from influencing the next.
    PosixFileEnv env;
    const SystemAnswer answer = c.call(env);
    EXPECT_EQ(answer.value, c.expected);
    EXPECT_TRUE(answer.failed());
    EXPECT_EQ(answer.reason(), c.reason);
    // The env keeps nothing of it: the next call that succeeds answers
    // without a reason.
    const SystemAnswer opened = env.open_read_only(there.c_str());
    // A failure here ends the whole test, leaving the remaining cases unrun.
    ASSERT_GE(opened.value, 0);
    EXPECT_EQ(opened.error, 0);
    EXPECT_EQ(opened.reason(), "");
    EXPECT_EQ(env.close(opened.handle()).value, 0);
  }
}

}  // namespace
}  // namespace racelog::records
