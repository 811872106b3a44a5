#pragma once
// A FileEnv that passes every call to a target env. An env that changes a
// few calls (fails them, counts them, watches them) derives from it and
// overrides only those; the rest reach the target untouched.

#include "records/file/file_env.h"

namespace racelog::records {

class FileEnvWrapper : public FileEnv {
 public:
  explicit FileEnvWrapper(FileEnv& target) : target_(target) {}

  FileEnv& target() const { return target_; }

  SystemAnswer open_existing(const char* name) override { return target_.open_existing(name); }
  SystemAnswer open_read_only(const char* name) override { return target_.open_read_only(name); }
  SystemAnswer create_exclusive(const char* name) override { return target_.create_exclusive(name); }
  SystemAnswer read_at(int handle, int64_t offset, void* buffer, size_t n) override {
    return target_.read_at(handle, offset, buffer, n);
  }
  SystemAnswer write_at(int handle, int64_t offset, const void* buffer, size_t n) override {
    return target_.write_at(handle, offset, buffer, n);
  }
  SystemAnswer close(int handle) override { return target_.close(handle); }
  SystemAnswer flush(int handle) override { return target_.flush(handle); }
  SystemAnswer remove(const char* name) override { return target_.remove(name); }
  bool exists(const char* name) override { return target_.exists(name); }
  SystemAnswer rename_new(const char* from, const char* to) override { return target_.rename_new(from, to); }
  SystemAnswer flush_directory(const char* name) override { return target_.flush_directory(name); }
  SystemAnswer lock(const char* name) override { return target_.lock(name); }
  SystemAnswer unlock(int lock_handle) override { return target_.unlock(lock_handle); }
  bool same_file(int a, int b) override { return target_.same_file(a, b); }
  SystemAnswer permissions(const char* name) override { return target_.permissions(name); }
  SystemAnswer set_permissions(const char* name, int bits) override {
    return target_.set_permissions(name, bits);
  }

 private:
  FileEnv& target_;
};

}  // namespace racelog::records
