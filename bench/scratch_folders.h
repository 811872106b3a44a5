#pragma once
// The scratch folders a benchmark makes in $TMPDIR (or /tmp), removed on
// every way out: the normal end, an early exit after a failure, and the
// ending signals (Ctrl-C, a closed terminal, kill), after which the signal
// ends the program as it would have. The paths live in a fixed table that
// outlasts every destructor, so the removal at exit and in the handler
// always has them.

#include <stdlib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace bench_scratch {

inline constexpr int kMaxFolders = 32;
inline char g_folders[kMaxFolders][4096];

// Removes every folder still in the table.
inline void remove_all() {
  for (char* folder : g_folders) {
    if (folder[0] == '\0') continue;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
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
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A new folder $TMPDIR/<prefix>XXXXXX in the table; empty when none can be
// made.
inline std::string make(const char* prefix) {
  arm();  // before the folder exists, so that no signal finds it unguarded
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  if (!keep(pattern)) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return {};
  }
  return pattern;
}

}  // namespace bench_scratch
