#pragma once
// A FileEnv for tests: passes every call to another FileEnv, counts the calls
// of each kind, and makes chosen calls fail or come up short, so that tests
// can show what the layer does when the disk misbehaves. Calls it neither
// counts nor fails go straight to the target.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "records/file/file_env_wrapper.h"

namespace racelog::records::testing {

enum class FileOp { Open, Create, Read, Write, Close, Flush, Remove, Rename, FlushDir, Lock, Count };

enum class Fault {
  // the call answers -1, with no reason from the system, and does nothing
  // (close still closes the handle)
  Fail,
  Short,  // read/write: moves only n / 2 bytes and says so
  // read/write: the position cannot be reached (kBadPosition), nothing moved
  BadPosition,
  // open: the file is there but refuses (kNotOpenable); lock: another
  // program holds it (kLocked); rename: the new name exists (kAlreadyExists)
  Refuse,
};

class FaultyFileEnv final : public FileEnvWrapper {
 public:
  explicit FaultyFileEnv(FileEnv& base) : FileEnvWrapper(base) {}

  // Makes calls number nth .. nth + times - 1 of op (counted from 1 over the
  // env's life, see calls()) fail; times < 0 means every call from nth on.
  void arm(FileOp op, long nth, Fault fault = Fault::Fail, long times = 1);
  // Arms the next call of op (the one after calls(op)).
  void arm_next(FileOp op, Fault fault = Fault::Fail, long times = 1) {
    arm(op, calls(op) + 1, fault, times);
  }
  void disarm_all();
  // Calls of op made so far, failed ones included.
  long calls(FileOp op) const { return counters_[static_cast<size_t>(op)]; }
  long faults_given() const { return faults_given_; }
  // Handles given out and not yet closed: 0 when the layer leaks none.
  long live_handles() const { return live_handles_; }

  SystemAnswer open_existing(const char* name) override;
  SystemAnswer open_read_only(const char* name) override;
  SystemAnswer create_exclusive(const char* name) override;
  SystemAnswer read_at(int handle, int64_t offset, void* buffer, size_t n) override;
  SystemAnswer write_at(int handle, int64_t offset, const void* buffer, size_t n) override;
  SystemAnswer close(int handle) override;
  SystemAnswer flush(int handle) override;
  SystemAnswer remove(const char* name) override;
  SystemAnswer rename_new(const char* from, const char* to) override;
  SystemAnswer flush_directory(const char* name) override;
  SystemAnswer lock(const char* name) override;
  SystemAnswer unlock(int lock_handle) override;

  // Called before every call of op is made (after it is counted): what
  // another program does while this one waits at that call.
  std::function<void(FileOp op, long call)> before;

 private:
  struct Arm {
    long from = 0;
    long to = 0;  // inclusive; -1 = open-ended
    Fault fault = Fault::Fail;
  };
  static constexpr size_t kOps = static_cast<size_t>(FileOp::Count);
  // Counts the call and answers whether (and how) it is to fail.
  bool hit(FileOp op, Fault& fault);
  // Counts a handle given out; returns it.
  SystemAnswer live(SystemAnswer handle) {
    if (handle.value >= 0) ++live_handles_;
    return handle;
  }

  std::array<long, kOps> counters_{};
  std::array<Arm, kOps> arms_{};
  long faults_given_ = 0;
  long live_handles_ = 0;
};

}  // namespace racelog::records::testing
