#include "records/file/posix_file_env.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace racelog::records {

namespace {

// The answer of a failed call: value, with errno as its reason.
SystemAnswer failed(long value) { return SystemAnswer(value, errno); }

// Opens name with flags, never waiting: a FIFO or a device would block an
// ordinary open (a FIFO until a writer comes). Only a regular file is
// kept; for anything else the handle is closed again and errno set to
// kNotRegularFile. Handle or -1.
int open_regular(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace

SystemAnswer PosixFileEnv::open_existing(const char* name) {
  const int fd = open_regular(name, O_RDWR);
  if (fd >= 0) return fd;
  // Only a name that is not there is a missing file; one that is there but
  // refuses (permissions, a directory, a FIFO, ...) must not be taken for
  // missing.
  return failed(errno == ENOENT ? -1 : kNotOpenable);
}

SystemAnswer PosixFileEnv::open_read_only(const char* name) {
  const int fd = open_regular(name, O_RDONLY);
  return fd < 0 ? failed(-1) : fd;
}

SystemAnswer PosixFileEnv::create_exclusive(const char* name) {
  // One step: no other process can slip a file in between a test and the
  // creation, and an existing name (even a dangling symbolic link) is left
  // alone.
  int fd;
  do {
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  return failed(errno == EEXIST ? kAlreadyExists : -1);
}

namespace {

// Repeats a transfer until n bytes are done, the file ends (0 bytes) or it
// fails; a failure after some bytes reports those. step(done, left) moves
// up to left bytes, done bytes into the transfer, and answers like read(2).
template <typename Step>
long transfer_all(size_t n, Step step) {
  size_t done = 0;
  while (done < n) {
    const ssize_t moved = step(done, n - done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (moved == 0) break;
    done += static_cast<size_t>(moved);
  }
  return static_cast<long>(done);
}

}  // namespace

SystemAnswer PosixFileEnv::read_at(int handle, int64_t offset, void* buffer, size_t n) {
  if (offset < 0) return SystemAnswer(kBadPosition, EINVAL);
  auto* p = static_cast<char*>(buffer);
  const long got = transfer_all(n, [&](size_t done, size_t left) {
    return ::pread(handle, p + done, left, static_cast<off_t>(offset + static_cast<int64_t>(done)));
  });
  return got < 0 ? failed(got) : got;
}

SystemAnswer PosixFileEnv::write_at(int handle, int64_t offset, const void* buffer, size_t n) {
  if (offset < 0) return SystemAnswer(kBadPosition, EINVAL);
  const auto* p = static_cast<const char*>(buffer);
  errno = 0;
  const long put = transfer_all(n, [&](size_t done, size_t left) {
    return ::pwrite(handle, p + done, left, static_cast<off_t>(offset + static_cast<int64_t>(done)));
  });
  // A write that came up short keeps its reason ("No space left on
  // device"), or none when the system gave no error.
  return SystemAnswer(put, put < static_cast<long>(n) ? errno : 0);
}

SystemAnswer PosixFileEnv::close(int handle) { return ::close(handle) < 0 ? failed(-1) : SystemAnswer(0); }

SystemAnswer PosixFileEnv::flush(int handle) {
  int rc;
  do {
    rc = ::fdatasync(handle);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? failed(-1) : SystemAnswer(0);
}

SystemAnswer PosixFileEnv::remove(const char* name) {
  return ::unlink(name) < 0 ? failed(-1) : SystemAnswer(0);
}

bool PosixFileEnv::exists(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0;
}

SystemAnswer PosixFileEnv::rename_new(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return failed(kAlreadyExists);
  if (errno != EINVAL && errno != ENOSYS) return failed(-1);
  // A file system without the one-step form: a second link, then the old
  // name goes. A stop in between leaves both names on the same file.
  if (::link(from, to) != 0) return failed(errno == EEXIST ? kAlreadyExists : -1);
  return ::unlink(from) == 0 ? SystemAnswer(0) : failed(-1);
}

SystemAnswer PosixFileEnv::flush_directory(const char* name) {
  const std::string path(name);
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed(-1);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc < 0 && errno == EINTR);
  const int reason = errno;
  ::close(fd);
  if (rc == 0) return 0;
  return SystemAnswer(-1, reason);
}

SystemAnswer PosixFileEnv::lock(const char* name) {
  // A handle of its own, read-only: the lock belongs to this open of the
  // file and lasts while the layer's other handles come and go.
  const int fd = open_regular(name, O_RDONLY);
  if (fd < 0) return failed(-1);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return fd;
  const int reason = errno;
  ::close(fd);
  return SystemAnswer(reason == EWOULDBLOCK ? kLocked : -1, reason);
}

SystemAnswer PosixFileEnv::unlock(int lock_handle) {
  return ::close(lock_handle) < 0 ? failed(-1) : SystemAnswer(0);
}

SystemAnswer PosixFileEnv::permissions(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0) return failed(-1);
  return static_cast<int>(st.st_mode & 07777);
}

SystemAnswer PosixFileEnv::set_permissions(const char* name, int bits) {
  return ::chmod(name, static_cast<mode_t>(bits)) == 0 ? SystemAnswer(0) : failed(-1);
}

bool PosixFileEnv::same_file(int a, int b) {
  struct stat sa, sb;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace racelog::records
