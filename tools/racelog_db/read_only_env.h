#pragma once
// A file env over the POSIX one that opens every existing file read-only
// and makes, renames, removes and writes nothing: for a command that reads
// the set through the record layer (export), so that a user who may only
// read the files can run it and the files cannot change under it. The lock
// is taken as always (on a read-only handle of its own).

#include "records/store/file_env.h"

namespace racelog::db {

class ReadOnlyEnv final : public records::FileEnv {
 public:
  int open_existing(const char* name) override;
  int open_read_only(const char* name) override { return posix_.open_read_only(name); }
  std::string last_failure() const override { return posix_.last_failure(); }
  int create_exclusive(const char*) override { return -1; }
  long read_at(int handle, int64_t offset, void* buffer, size_t n) override {
    return posix_.read_at(handle, offset, buffer, n);
  }
  long write_at(int, int64_t, const void*, size_t) override { return -1; }
  int close(int handle) override { return posix_.close(handle); }
  int flush(int) override { return 0; }  // nothing was written
  int remove(const char*) override { return -1; }
  bool exists(const char* name) override { return posix_.exists(name); }
  int rename_new(const char*, const char*) override { return -1; }
  int flush_directory(const char*) override { return 0; }
  int lock(const char* name) override { return posix_.lock(name); }
  int unlock(int lock_handle) override { return posix_.unlock(lock_handle); }
  bool same_file(int a, int b) override { return posix_.same_file(a, b); }
  int permissions(const char* name) override { return posix_.permissions(name); }
  int set_permissions(const char*, int) override { return -1; }

 private:
  records::PosixFileEnv posix_;
};

}  // namespace racelog::db
