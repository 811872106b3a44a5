#pragma once
// The scratch folders a benchmark makes in $TMPDIR (or /tmp), removed on
// every way out: the normal end, an early exit after a failure, and the
// ending signals (Ctrl-C, a closed terminal, kill), after which the signal
// ends the program as it would have. Children named with watch_child are
// ended first. The paths live in a fixed table that
// outlasts every destructor, so the removal at exit and in the handler
// always has them.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench_scratch {

inline constexpr int kMaxFolders = 32;
inline char g_folders[kMaxFolders][4096];

// Child processes that may be writing into the folders (a program under
// test started in one): killed and waited for before the folders go, so
// that none makes a file while its folder is being removed.
inline constexpr int kMaxChildren = 16;
inline volatile pid_t g_children[kMaxChildren];

inline void watch_child(pid_t pid) {
  for (volatile pid_t& c : g_children) {
    if (c == 0) {
      c = pid;
      return;
    }
  }
}

inline void forget_child(pid_t pid) {
  for (volatile pid_t& c : g_children)
    if (c == pid) c = 0;
}

// Removes name (a file, or a folder with what it holds, down to depth
// levels) in the folder dir_fd, by system calls alone: nothing allocates,
// so the signal handler may run it whatever the program was doing.
inline void remove_tree_at(int dir_fd, const char* name, int depth) {
  if (::unlinkat(dir_fd, name, 0) == 0 || depth == 0) return;
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct Entry {  // a record of getdents64
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[2048];
  // Passes from the start until one finds nothing left: entries removed
  // during a pass may make the listing skip others.
  for (int pass = 0; pass < 64; ++pass) {
    ::lseek(fd, 0, SEEK_SET);
    bool found = false;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* e = reinterpret_cast<const Entry*>(buffer + at);
        at += e->length;
        const char* entry = e->name;
        if (entry[0] == '.' && (entry[1] == '\0' || (entry[1] == '.' && entry[2] == '\0'))) continue;
        found = true;
        remove_tree_at(fd, entry, depth - 1);
      }
    }
    if (!found) break;
  }
  ::close(fd);
  ::unlinkat(dir_fd, name, AT_REMOVEDIR);
}

// Removes every folder still in the table.
inline void remove_all() {
  for (volatile pid_t& c : g_children) {
    if (c <= 0) continue;
    const pid_t pid = c;
    ::kill(-pid, SIGKILL);  // its process group: a pseudo-terminal's child leads one
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    c = 0;
  }
  for (char* folder : g_folders) {
    if (folder[0] == '\0') continue;
    remove_tree_at(AT_FDCWD, folder, 8);
    folder[0] = '\0';
  }
}

inline void on_ending_signal(int signal) {
  remove_all();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Arms the removal at exit and on the ending signals, once.
inline void arm() {
  static const bool armed = [] {
    std::atexit(remove_all);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(s, on_ending_signal);
    return true;
  }();
  (void)armed;
}

// Holds the ending signals while it lives: a folder made and put in the
// table under it is never seen by the handler half-way.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Puts an existing folder in the table; false when the table is full or
// the path too long (the caller then removes it itself).
inline bool keep(const std::string& path) {
  arm();
  for (char* folder : g_folders) {
    if (folder[0] != '\0') continue;
    if (path.size() >= sizeof g_folders[0]) return false;
    std::memcpy(folder, path.c_str(), path.size() + 1);
    return true;
  }
  return false;
}

// Removes the folder now and takes it out of the table.
inline void remove(const std::string& path) {
  for (char* folder : g_folders) {
    if (path == folder) folder[0] = '\0';
  }
  remove_tree_at(AT_FDCWD, path.c_str(), 8);
}

// A new folder $TMPDIR/<prefix>XXXXXX in the table; empty when none can be
// made.
inline std::string make(const char* prefix) {
  arm();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  const SignalsHeld held;  // a signal waits until the folder is in the table
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  if (!keep(pattern)) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return {};
  }
  return pattern;
}

// The folder at path made (with its parents) and put in the table; false
// when it cannot be.
inline bool make_at(const std::filesystem::path& path) {
  arm();
  const SignalsHeld held;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return false;
  if (keep(path.string())) return true;
  std::filesystem::remove_all(path, error);
  return false;
}

}  // namespace bench_scratch
