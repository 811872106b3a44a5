/*
 * Turns file operations into system calls on a descriptor that open_existing or create_exclusive
 * returns and the caller holds until close. No state is kept here: the position that seek sets,
 * and that read and write advance, belongs to the open file in the kernel.
 */
#include "records/posix_file_env.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace racelog::records {

int PosixFileEnv::open_existing(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? -1 : fd;
}

int PosixFileEnv::create_exclusive(const char* name) {
  // One step: no other process can slip a file in between a test and the
  // creation, and an existing name (even a dangling symbolic link) is left
  // alone.
  int fd;
  do {
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  return errno == EEXIST ? kAlreadyExists : -1;
}

int PosixFileEnv::seek(int handle, int64_t position) {
  if (position < 0) return -1;
  return ::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0 ? -1 : 0;
}

long PosixFileEnv::read(int handle, void* buffer, size_t n) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  // One call may return fewer bytes than asked: with n = 512 and 200 read, the next asks for 312
  // at p + 200.
  while (done < n) {
    const ssize_t got = ::read(handle, p + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (got == 0) break;  // end of file
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

long PosixFileEnv::write(int handle, const void* buffer, size_t n) {
  const auto* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(handle, p + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // An error after some progress gives the short count, so -1 means that nothing was written.
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  return static_cast<long>(done);
}

// Not retried on EINTR: Linux has already released the descriptor, and its number may be in use
// again.
int PosixFileEnv::close(int handle) { return ::close(handle) < 0 ? -1 : 0; }

int PosixFileEnv::flush(int handle) {
  int rc;
  do {
    rc = ::fdatasync(handle);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? -1 : 0;
}

int PosixFileEnv::remove(const char* name) { return ::unlink(name) < 0 ? -1 : 0; }

bool PosixFileEnv::exists(const char* name) {
  struct stat st;
  // lstat does not follow links, so a dangling one counts as existing, as it does for
  // create_exclusive.
  return ::lstat(name, &st) == 0;
}

}  // namespace racelog::records
