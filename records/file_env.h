#pragma once
// The record layer reaches the operating system's files only through a
// FileEnv, so that tests can swap in one that fails or comes up short on
// purpose. Results are OS-style: a handle or -1, byte counts or -1, 0 or -1.

#include <cstddef>
#include <cstdint>

namespace racelog::records {

class FileEnv {
 public:
  // create_exclusive's answer when the name already exists (nothing touched).
  static constexpr int kAlreadyExists = -2;

  virtual ~FileEnv() = default;

  // Opens an existing file for reading and writing, binary. Handle or -1.
  virtual int open_existing(const char* name) = 0;
  // Creates a new file for reading and writing with owner read/write
  // permission only, in one step that fails if the name exists. Handle,
  // kAlreadyExists, or -1 for any other failure.
  virtual int create_exclusive(const char* name) = 0;
  // Moves the file position to an absolute byte offset. 0 or -1.
  virtual int seek(int handle, int64_t position) = 0;
  // Reads up to n bytes at the file position; fewer only at end of file.
  // Bytes read, or -1.
  virtual long read(int handle, void* buffer, size_t n) = 0;
  // Writes n bytes at the file position. Bytes written, or -1.
  virtual long write(int handle, const void* buffer, size_t n) = 0;
  // Closes a handle. 0 or -1 (the handle is gone either way).
  virtual int close(int handle) = 0;
  // Puts the file's written data on the disk (fdatasync). 0 or -1.
  virtual int flush(int handle) = 0;
  // Deletes a file by name. 0 or -1.
  virtual int remove(const char* name) = 0;
  // Whether a file of this name exists (of any kind).
  virtual bool exists(const char* name) = 0;
};

}  // namespace racelog::records
