#pragma once
// FileEnv over POSIX file descriptors. Positioned transfers are pread and
// pwrite, so the env keeps no file position; only regular files are ever
// opened, and every one of them can be read and written at an offset.

#include <cerrno>

#include "records/file/file_env.h"

namespace racelog::records {

class PosixFileEnv final : public FileEnv {
 public:
  int open_existing(const char* name) override;
  int open_read_only(const char* name) override;
  std::string last_failure() const override;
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
  bool same_file(int a, int b) override;
  int permissions(const char* name) override;
  int set_permissions(const char* name, int bits) override;

 private:
  // Keeps errno as the reason of a failing call; returns result.
  template <typename T>
  T failed(T result) {
    last_errno_ = errno;
    return result;
  }

  int last_errno_ = 0;  // errno of the last failed call, 0 = none
};

}  // namespace racelog::records
