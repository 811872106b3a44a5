#pragma once
// FileEnv over POSIX file descriptors.
//
// A seek costs no system call: the env keeps each handle's file position
// itself and reads and writes there with pread and pwrite. Handles for which
// that cannot work (not seekable, or numbered past the table) go through
// lseek, read and write as they come, so every result is the one those
// calls would give. A handle is used only through the env that opened it.

#include <array>

#include "records/file/file_env.h"

namespace racelog::records {

class PosixFileEnv final : public FileEnv {
 public:
  PosixFileEnv() { positions_.fill(kUntracked); }

  int open_existing(const char* name) override;
  int open_read_only(const char* name) override;
  std::string last_failure() const override;
  int create_exclusive(const char* name) override;
  int seek(int handle, int64_t position) override;
  long read(int handle, void* buffer, size_t n) override;
  long write(int handle, const void* buffer, size_t n) override;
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
  static constexpr int64_t kUntracked = -1;
  static constexpr int kTrackedHandles = 1024;

  // Starts keeping the position of a new handle (at 0) when it is seekable.
  int track(int handle);
  // The kept position of handle, or nullptr when it is not tracked.
  int64_t* position_of(int handle);

  // Keeps errno as the reason of a failing call; returns result.
  template <typename T>
  T failed(T result) {
    last_errno_ = errno;
    return result;
  }

  // File position of each handle below kTrackedHandles; kUntracked when the
  // handle is not open through this env or cannot be positioned.
  std::array<int64_t, kTrackedHandles> positions_;
  int last_errno_ = 0;  // errno of the last failed call, 0 = none
};

}  // namespace racelog::records
