#pragma once
// A FileEnv that stops the way a killed program stops: from the chosen
// change on (a write, a creation, a rename or a removal), that change and
// every later call is dropped, and the handles the env gave out are closed,
// as the system closes a dead program's files (its locks go with them).
// What reached the files before stays. Flushes change nothing that a kill
// could lose, so they are answered without going to the disk.

#include <set>

#include "records/file/file_env_wrapper.h"

namespace racelog::records::testing {

class CrashingFileEnv final : public FileEnvWrapper {
 public:
  explicit CrashingFileEnv(FileEnv& base) : FileEnvWrapper(base) {}

  // Dies at the n-th change counted from now (n >= 1); 0: never.
  void die_at(long n) {
    counted_ = 0;
    die_at_ = n;
  }
  // Changes made since die_at, the one that killed the env included.
  long changes() const { return counted_; }
  bool dead() const { return dead_; }

  int open_existing(const char* name) override;
  int open_read_only(const char* name) override;
  int create_exclusive(const char* name) override;
  long read_at(int handle, int64_t offset, void* buffer, size_t n) override;
  long write_at(int handle, int64_t offset, const void* buffer, size_t n) override;
  int close(int handle) override;
  int flush(int handle) override;
  int remove(const char* name) override;
  bool exists(const char* name) override;
  int rename_new(const char* from, const char* to) override;
  int flush_directory(const char* name) override;
  int lock(const char* name) override;
  int unlock(int lock_handle) override;

 private:
  // Counts a change; false when it (and everything after it) is dropped.
  bool change();
  int given(int handle);

  long die_at_ = 0;
  long counted_ = 0;
  bool dead_ = false;
  std::set<int> handles_;  // open handles given out
  std::set<int> locks_;    // lock handles given out
};

}  // namespace racelog::records::testing
