#include "records/support/crashing_file_env.h"

namespace racelog::records::testing {

bool CrashingFileEnv::change() {
  if (dead_) return false;
  ++counted_;
  if (die_at_ == 0 || counted_ < die_at_) return true;
  dead_ = true;
  for (int h : handles_) base_.close(h);
  for (int h : locks_) base_.unlock(h);
  handles_.clear();
  locks_.clear();
  return false;
}

int CrashingFileEnv::given(int handle) {
  if (handle >= 0) handles_.insert(handle);
  return handle;
}

int CrashingFileEnv::open_existing(const char* name) {
  return dead_ ? -1 : given(base_.open_existing(name));
}

int CrashingFileEnv::open_read_only(const char* name) {
  return dead_ ? -1 : given(base_.open_read_only(name));
}

int CrashingFileEnv::create_exclusive(const char* name) {
  return change() ? given(base_.create_exclusive(name)) : -1;
}

int CrashingFileEnv::seek(int handle, int64_t position) {
  return dead_ ? -1 : base_.seek(handle, position);
}

long CrashingFileEnv::read(int handle, void* buffer, size_t n) {
  return dead_ ? -1 : base_.read(handle, buffer, n);
}

long CrashingFileEnv::write(int handle, const void* buffer, size_t n) {
  return change() ? base_.write(handle, buffer, n) : -1;
}

int CrashingFileEnv::close(int handle) {
  if (dead_) return -1;  // closed at the death; the number may be another's now
  handles_.erase(handle);
  return base_.close(handle);
}

int CrashingFileEnv::flush(int) { return dead_ ? -1 : 0; }

int CrashingFileEnv::remove(const char* name) { return change() ? base_.remove(name) : -1; }

bool CrashingFileEnv::exists(const char* name) { return !dead_ && base_.exists(name); }

int CrashingFileEnv::rename_new(const char* from, const char* to) {
  return change() ? base_.rename_new(from, to) : -1;
}

int CrashingFileEnv::flush_directory(const char*) { return dead_ ? -1 : 0; }

int CrashingFileEnv::lock(const char* name) {
  if (dead_) return -1;
  const int handle = base_.lock(name);
  if (handle >= 0) locks_.insert(handle);
  return handle;
}

int CrashingFileEnv::unlock(int lock_handle) {
  if (dead_) return -1;
  locks_.erase(lock_handle);
  return base_.unlock(lock_handle);
}

}  // namespace racelog::records::testing
