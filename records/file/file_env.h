#pragma once
// The record layer reaches the operating system's files only through a
// FileEnv, so that tests can swap in one that fails or comes up short on
// purpose. Each call answers with a SystemAnswer: the OS-style value (a
// handle or -1, a byte count or -1, 0 or -1) together with the system's
// error number of a failure, so that the reason travels with the result and
// the env keeps no state between calls.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace racelog::records {

// The error number given for a name that is there but is no regular file.
constexpr int kNotRegularFile = -1;

// The system's words for an error number ("Permission denied", "Is a
// directory", ...); empty for 0, which means the system gave none.
inline std::string system_reason(int error) {
  if (error == kNotRegularFile) return "Not a regular file";
  return error == 0 ? std::string() : std::string(std::strerror(error));
}

// What a call of a FileEnv answers. `value` is what the system call would
// give: a handle, a byte count or 0, and below 0 one of the env's answers
// (-1, FileEnv::kAlreadyExists, ...). `error` is the system's error number
// of a failure, and of a transfer that came up short when the system gave
// one; 0 when none is known.
struct SystemAnswer {
  long value = 0;
  int error = 0;

  SystemAnswer() = default;
  SystemAnswer(long v, int e = 0)
      : value(v), error(e) {}  // NOLINT: a bare value is an answer without a reason

  bool failed() const { return value < 0; }
  // The value as the handle an open, a create or a lock gives.
  int handle() const { return static_cast<int>(value); }
  std::string reason() const { return system_reason(error); }
};

class FileEnv {
 public:
  // create_exclusive's and rename_new's answer when the name already exists
  // (nothing touched).
  static constexpr int kAlreadyExists = -2;
  // open_existing's answer when the name exists but cannot be opened for
  // reading and writing (no permission, a directory, ...).
  static constexpr int kNotOpenable = -3;
  // lock's answer when another open of the file holds the lock.
  static constexpr int kLocked = -4;
  // read_at's and write_at's answer when the offset cannot be reached
  // (negative, or past what the system can address): nothing moved.
  static constexpr int kBadPosition = -5;

  virtual ~FileEnv() = default;

  // Opens an existing file for reading and writing, binary. Handle, -1 when
  // there is no such file, or kNotOpenable.
  virtual SystemAnswer open_existing(const char* name) = 0;
  // Opens an existing file for reading only: nothing done through the handle
  // can change the file. Handle or -1.
  virtual SystemAnswer open_read_only(const char* name) = 0;
  // Creates a new file for reading and writing with owner read/write
  // permission only, in one step that fails if the name exists. Handle,
  // kAlreadyExists, or -1 for any other failure.
  virtual SystemAnswer create_exclusive(const char* name) = 0;
  // Reads up to n bytes at the absolute byte offset; fewer only at end of
  // file. No position is kept between calls. Bytes read, -1, or
  // kBadPosition.
  virtual SystemAnswer read_at(int handle, int64_t offset, void* buffer, size_t n) = 0;
  // Writes n bytes at the absolute byte offset. Bytes written, -1, or
  // kBadPosition.
  virtual SystemAnswer write_at(int handle, int64_t offset, const void* buffer, size_t n) = 0;
  // Closes a handle. 0 or -1 (the handle is gone either way).
  virtual SystemAnswer close(int handle) = 0;
  // Puts the file's written data on the disk (fdatasync). 0 or -1.
  virtual SystemAnswer flush(int handle) = 0;
  // Deletes a file by name. 0 or -1.
  virtual SystemAnswer remove(const char* name) = 0;
  // Whether a file of this name exists (of any kind).
  virtual bool exists(const char* name) = 0;
  // Gives file `from` the name `to`, in one step that fails if `to` exists.
  // 0, kAlreadyExists, or -1.
  virtual SystemAnswer rename_new(const char* from, const char* to) = 0;
  // Puts the directory that holds the named file on the disk, so that its
  // creations, renames and removals last. 0 or -1.
  virtual SystemAnswer flush_directory(const char* name) = 0;
  // Takes an exclusive advisory lock on the named file without waiting, for
  // this process only: the lock lasts until unlock, whatever other handles
  // of the file are opened or closed meanwhile. A lock handle, kLocked when
  // another program (or another lock of this one) holds it, or -1 when the
  // file cannot be opened.
  virtual SystemAnswer lock(const char* name) = 0;
  // Gives up a lock taken with lock. 0 or -1.
  virtual SystemAnswer unlock(int lock_handle) = 0;
  // Whether two handles of this env (a lock handle among them) are opens
  // of one and the same file: false when the name was given to another
  // file between the two opens, or when either cannot be asked.
  virtual bool same_file(int a, int b) = 0;
  // The permission bits of the named file (as chmod takes them), or -1.
  virtual SystemAnswer permissions(const char* name) = 0;
  // Gives the named file these permission bits. 0 or -1.
  virtual SystemAnswer set_permissions(const char* name, int bits) = 0;
};

}  // namespace racelog::records
