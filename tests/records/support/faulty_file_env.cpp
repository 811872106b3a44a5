/*
 * Puts a layer of armed faults in front of another FileEnv. Each overridden call except unlock
 * first goes through hit, which counts it, runs the before hook and tells whether a fault applies
 * to that call number. A call that is spared goes on to target(), and the handles it gives out
 * pass through live, so files and locks share one count that close and unlock bring down again.
 */
#include "records/support/faulty_file_env.h"

namespace racelog::records::testing {

void FaultyFileEnv::arm(FileOp op, long nth, Fault fault, long times) {
  Arm& a = arms_[static_cast<size_t>(op)];
  a.from = nth;
  // The end is inclusive: nth 5 with times 3 gives 7, so calls 5, 6 and 7 fail.
  a.to = times < 0 ? -1 : nth + times - 1;
  a.fault = fault;
}

// The counters keep running, so call numbers taken earlier stay valid across a disarm.
void FaultyFileEnv::disarm_all() { arms_ = {}; }

bool FaultyFileEnv::hit(FileOp op, Fault& fault) {
  const size_t i = static_cast<size_t>(op);
  const long call = ++counters_[i];
  if (before) before(op, call);
  // Looked up after the hook has run, so an arm or disarm made inside it already applies to this
  // call.
  const Arm& a = arms_[i];
  if (a.from == 0 || call < a.from || (a.to >= 0 && call > a.to)) return false;
  fault = a.fault;
  ++faults_given_;
  return true;
}

SystemAnswer FaultyFileEnv::open_existing(const char* name) {
  Fault f;
  if (hit(FileOp::Open, f)) return f == Fault::Refuse ? kNotOpenable : -1;
  return live(target().open_existing(name));
}

SystemAnswer FaultyFileEnv::open_read_only(const char* name) {
  Fault f;
  if (hit(FileOp::Open, f)) return -1;
  return live(target().open_read_only(name));
}

SystemAnswer FaultyFileEnv::create_exclusive(const char* name) {
  Fault f;
  if (hit(FileOp::Create, f)) return -1;
  return live(target().create_exclusive(name));
}

SystemAnswer FaultyFileEnv::read_at(int handle, int64_t offset, void* buffer, size_t n) {
  Fault f;
  if (hit(FileOp::Read, f)) {
    if (f == Fault::BadPosition) return kBadPosition;
    if (f == Fault::Fail || n == 0) return -1;
    // A short read of 512 bytes moves 256; for n of 1 the half is 0 and the target is not asked.
    return n / 2 == 0 ? 0 : target().read_at(handle, offset, buffer, n / 2);
  }
  return target().read_at(handle, offset, buffer, n);
}

SystemAnswer FaultyFileEnv::write_at(int handle, int64_t offset, const void* buffer, size_t n) {
  Fault f;
  if (hit(FileOp::Write, f)) {
    if (f == Fault::BadPosition) return kBadPosition;
    if (f == Fault::Fail || n == 0) return -1;
    return n / 2 == 0 ? 0 : target().write_at(handle, offset, buffer, n / 2);
  }
  return target().write_at(handle, offset, buffer, n);
}

SystemAnswer FaultyFileEnv::close(int handle) {
  Fault f;
  // Taken off before the fault is decided, because a close that answers -1 still gives up the
  // handle.
  --live_handles_;
  if (hit(FileOp::Close, f)) {
    target().close(handle);  // like the system: the handle is gone all the same
    return -1;
  }
  return target().close(handle);
}

SystemAnswer FaultyFileEnv::flush(int handle) {
  Fault f;
  if (hit(FileOp::Flush, f)) return -1;
  return target().flush(handle);
}

SystemAnswer FaultyFileEnv::remove(const char* name) {
  Fault f;
  if (hit(FileOp::Remove, f)) return -1;
  return target().remove(name);
}

SystemAnswer FaultyFileEnv::rename_new(const char* from, const char* to) {
  Fault f;
  if (hit(FileOp::Rename, f)) return f == Fault::Refuse ? kAlreadyExists : -1;
  return target().rename_new(from, to);
}

SystemAnswer FaultyFileEnv::flush_directory(const char* name) {
  Fault f;
  if (hit(FileOp::FlushDir, f)) return -1;
  return target().flush_directory(name);
}

SystemAnswer FaultyFileEnv::lock(const char* name) {
  Fault f;
  if (hit(FileOp::Lock, f)) return f == Fault::Refuse ? kLocked : -1;
  return live(target().lock(name));
}

SystemAnswer FaultyFileEnv::unlock(int lock_handle) {
  --live_handles_;
  return target().unlock(lock_handle);
}

}  // namespace racelog::records::testing
