/*
 * Implements the FileEnv interface with system calls; the class has no fields, so callers keep the
 * handles.
 */
#pragma once
// FileEnv over POSIX file descriptors.

#include "records/file_env.h"

namespace racelog::records {

class PosixFileEnv final : public FileEnv {
 public:
  int open_existing(const char* name) override;
  int create_exclusive(const char* name) override;
  int seek(int handle, int64_t position) override;
  // Fewer than n bytes means end of file or an error after some were read.
  long read(int handle, void* buffer, size_t n) override;
  long write(int handle, const void* buffer, size_t n) override;
  int close(int handle) override;
  int flush(int handle) override;
  int remove(const char* name) override;
  bool exists(const char* name) override;
};

}  // namespace racelog::records
