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
  records::SystemAnswer open_existing(const char* name) override;
  records::SystemAnswer open_read_only(const char* name) override { return posix_.open_read_only(name); }
  records::SystemAnswer create_exclusive(const char*) override { return -1; }
  records::SystemAnswer read_at(int handle, int64_t offset, void* buffer, size_t n) override {
    return posix_.read_at(handle, offset, buffer, n);
  }
  records::SystemAnswer write_at(int, int64_t, const void*, size_t) override { return -1; }
  records::SystemAnswer close(int handle) override { return posix_.close(handle); }
  records::SystemAnswer flush(int) override { return 0; }  // nothing was written
  records::SystemAnswer remove(const char*) override { return -1; }
  bool exists(const char* name) override { return posix_.exists(name); }
  records::SystemAnswer rename_new(const char*, const char*) override { return -1; }
  records::SystemAnswer flush_directory(const char*) override { return 0; }
  records::SystemAnswer lock(const char* name) override { return posix_.lock(name); }
  records::SystemAnswer unlock(int lock_handle) override { return posix_.unlock(lock_handle); }
  bool same_file(int a, int b) override { return posix_.same_file(a, b); }
  records::SystemAnswer permissions(const char* name) override { return posix_.permissions(name); }
  records::SystemAnswer set_permissions(const char*, int) override { return -1; }

 private:
  records::PosixFileEnv posix_;
};

}  // namespace racelog::db
