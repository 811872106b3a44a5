#pragma once
// FileEnv over POSIX file descriptors. Positioned transfers are pread and
// pwrite, so the env keeps no file position; only regular files are ever
// opened, and every one of them can be read and written at an offset. The
// env keeps nothing between calls: a failure's errno comes with its answer.

#include "records/file/file_env.h"

namespace racelog::records {

class PosixFileEnv final : public FileEnv {
 public:
  SystemAnswer open_existing(const char* name) override;
  SystemAnswer open_read_only(const char* name) override;
  SystemAnswer create_exclusive(const char* name) override;
  SystemAnswer read_at(int handle, int64_t offset, void* buffer, size_t n) override;
  SystemAnswer write_at(int handle, int64_t offset, const void* buffer, size_t n) override;
  SystemAnswer close(int handle) override;
  SystemAnswer flush(int handle) override;
  SystemAnswer remove(const char* name) override;
  bool exists(const char* name) override;
  SystemAnswer rename_new(const char* from, const char* to) override;
  SystemAnswer flush_directory(const char* name) override;
  SystemAnswer lock(const char* name) override;
  SystemAnswer unlock(int lock_handle) override;
  bool same_file(int a, int b) override;
  SystemAnswer permissions(const char* name) override;
  SystemAnswer set_permissions(const char* name, int bits) override;
};

}  // namespace racelog::records
