#pragma once
// The record layer reaches the operating system's files only through a
// FileEnv, so that tests can swap in one that fails or comes up short on
// purpose. Results are OS-style: a handle or -1, byte counts or -1, 0 or -1.
// Every call that fails leaves its reason for last_failure().

#include <cstddef>
#include <cstdint>
#include <string>

namespace racelog::records {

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
  virtual int open_existing(const char* name) = 0;
  // Opens an existing file for reading only: nothing done through the handle
  // can change the file. Handle or -1.
  virtual int open_read_only(const char* name) = 0;
  // The operating system's reason for the last call of this env that failed
  // ("Permission denied", "Is a directory", ...); empty when none is known.
  virtual std::string last_failure() const = 0;
  // Creates a new file for reading and writing with owner read/write
  // permission only, in one step that fails if the name exists. Handle,
  // kAlreadyExists, or -1 for any other failure.
  virtual int create_exclusive(const char* name) = 0;
  // Reads up to n bytes at the absolute byte offset; fewer only at end of
  // file. No position is kept between calls. Bytes read, -1, or
  // kBadPosition.
  virtual long read_at(int handle, int64_t offset, void* buffer, size_t n) = 0;
  // Writes n bytes at the absolute byte offset. Bytes written, -1, or
  // kBadPosition.
  virtual long write_at(int handle, int64_t offset, const void* buffer, size_t n) = 0;
  // Closes a handle. 0 or -1 (the handle is gone either way).
  virtual int close(int handle) = 0;
  // Puts the file's written data on the disk (fdatasync). 0 or -1.
  virtual int flush(int handle) = 0;
  // Deletes a file by name. 0 or -1.
  virtual int remove(const char* name) = 0;
  // Whether a file of this name exists (of any kind).
  virtual bool exists(const char* name) = 0;
  // Gives file `from` the name `to`, in one step that fails if `to` exists.
  // 0, kAlreadyExists, or -1.
  virtual int rename_new(const char* from, const char* to) = 0;
  // Puts the directory that holds the named file on the disk, so that its
  // creations, renames and removals last. 0 or -1.
  virtual int flush_directory(const char* name) = 0;
  // Takes an exclusive advisory lock on the named file without waiting, for
  // this process only: the lock lasts until unlock, whatever other handles
  // of the file are opened or closed meanwhile. A lock handle, kLocked when
  // another program (or another lock of this one) holds it, or -1 when the
  // file cannot be opened.
  virtual int lock(const char* name) = 0;
  // Gives up a lock taken with lock. 0 or -1.
  virtual int unlock(int lock_handle) = 0;
  // Whether two handles of this env (a lock handle among them) are opens
  // of one and the same file: false when the name was given to another
  // file between the two opens, or when either cannot be asked.
  virtual bool same_file(int a, int b) = 0;
  // The permission bits of the named file (as chmod takes them), or -1.
  virtual int permissions(const char* name) = 0;
  // Gives the named file these permission bits. 0 or -1.
  virtual int set_permissions(const char* name, int bits) = 0;
};

}  // namespace racelog::records
