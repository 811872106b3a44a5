/*
 * Forwards file calls to the target while remembering the handles and locks given out, until a
 * chosen change kills the env. Calls that alter files ask change() first, which counts them and
 * decides whether they reach the target; reads, locks and opens of existing files only look at
 * dead_. Nothing here clears dead_ again, so a killed env stays dead.
 */
#include "records/support/crashing_file_env.h"

namespace racelog::records::testing {

bool CrashingFileEnv::change() {
  if (dead_) return false;
  ++counted_;
  // After die_at(3), changes 1 and 2 return true; the third falls through, closes everything and
  // is itself dropped.
  if (die_at_ == 0 || counted_ < die_at_) return true;
  dead_ = true;
  // Closed through the target, since this class's own close() answers -1 once dead_ is set.
  for (int h : handles_) target().close(h);
  for (int h : locks_) target().unlock(h);
  handles_.clear();
  locks_.clear();
  return false;
}

int CrashingFileEnv::given(int handle) {
  // A negative result is no handle and must not be closed at the death.
  if (handle >= 0) handles_.insert(handle);
  return handle;
}

int CrashingFileEnv::open_existing(const char* name) {
  return dead_ ? -1 : given(target().open_existing(name));
}

int CrashingFileEnv::open_read_only(const char* name) {
  return dead_ ? -1 : given(target().open_read_only(name));
}

int CrashingFileEnv::create_exclusive(const char* name) {
  return change() ? given(target().create_exclusive(name)) : -1;
}

long CrashingFileEnv::read_at(int handle, int64_t offset, void* buffer, size_t n) {
  return dead_ ? -1 : target().read_at(handle, offset, buffer, n);
}

long CrashingFileEnv::write_at(int handle, int64_t offset, const void* buffer, size_t n) {
  return change() ? target().write_at(handle, offset, buffer, n) : -1;
}

int CrashingFileEnv::close(int handle) {
  if (dead_) return -1;  // closed at the death; the number may be another's now
  handles_.erase(handle);
  return target().close(handle);
}

int CrashingFileEnv::flush(int) { return dead_ ? -1 : 0; }

int CrashingFileEnv::remove(const char* name) { return change() ? target().remove(name) : -1; }

bool CrashingFileEnv::exists(const char* name) { return !dead_ && target().exists(name); }

int CrashingFileEnv::rename_new(const char* from, const char* to) {
  return change() ? target().rename_new(from, to) : -1;
}

int CrashingFileEnv::flush_directory(const char*) { return dead_ ? -1 : 0; }

int CrashingFileEnv::lock(const char* name) {
  if (dead_) return -1;
  const int handle = target().lock(name);
  if (handle >= 0) locks_.insert(handle);
  return handle;
}

int CrashingFileEnv::unlock(int lock_handle) {
  if (dead_) return -1;
  locks_.erase(lock_handle);
  return target().unlock(lock_handle);
}

}  // namespace racelog::records::testing
