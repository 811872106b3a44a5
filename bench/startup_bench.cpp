// Whole-process figures of the worksheet in a pseudo-terminal, side by side
// with the sc spreadsheet on a small sheet of the same shape:
//   start_ms      from the start of the process to its first complete screen
//                 (racelog: existing files, the worksheet's key guide drawn;
//                 sc: the sheet's last visible row drawn)
//   save_exit_ms  from the save-and-quit keys to the end of the process
//                 (racelog: F10, which rewrites the record and flushes it to
//                 disk; sc: "P" Enter to write the sheet, then "q")
//   peak_rss_KiB  the child's peak resident memory (getrusage of the child)
// The iteration time is the sum of the first two.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLimitMs = 20000;

struct Child {
  pid_t pid = -1;
  int fd = -1;
  std::string output;
};

Child spawn(const fs::path& dir, const std::vector<std::string>& argv) {
  Child child;
  struct winsize size = {25, 80, 0, 0};
  child.pid = forkpty(&child.fd, nullptr, nullptr, &size);
  if (child.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

// Reads the child's output until `marker` has appeared (false on end of
// output or the time limit).
bool read_until(Child& child, std::string_view marker) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLimitMs);
  size_t searched = 0;
  char buffer[8192];
  while (Clock::now() < deadline) {
    if (child.output.find(marker, searched) != std::string::npos) return true;
    searched = child.output.size() > marker.size() ? child.output.size() - marker.size() : 0;
    struct pollfd p = {child.fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = read(child.fd, buffer, sizeof buffer);
    if (n <= 0) return child.output.find(marker, searched) != std::string::npos;
    child.output.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

void send(const Child& child, std::string_view bytes) {
  if (write(child.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::perror("write to the pseudo-terminal");
}

// Drains the output until the child ends; its peak memory in KiB. A child
// that has not ended within the time limit is killed: -1.
long wait_end(Child& child) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLimitMs);
  char buffer[8192];
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    struct pollfd p = {child.fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) ended = read(child.fd, buffer, sizeof buffer) <= 0;
  }
  if (!ended) kill(child.pid, SIGKILL);
  int status = 0;
  struct rusage usage = {};
  wait4(child.pid, &status, 0, &usage);
  close(child.fd);
  return ended ? usage.ru_maxrss : -1;
}

fs::path own_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path scratch(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string("racelog-bench-") + name + "-" +
                                               std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

struct Figures {
  double start_ms = 0;
  double save_exit_ms = 0;
  long peak_kib = 0;
};

struct Program {
  std::vector<std::string> argv;
  std::string screen_marker;  // last text of the first complete screen
  std::string save_keys;      // sent after the screen is complete
  std::string saved_marker;   // empty: no wait between save and quit keys
  std::string quit_keys;
};

bool one_run(const fs::path& dir, const Program& p, Figures& f) {
  const auto t0 = Clock::now();
  Child child = spawn(dir, p.argv);
  if (child.pid < 0) return false;
  const bool shown = read_until(child, p.screen_marker);
  const auto t1 = Clock::now();
  send(child, p.save_keys);
  bool saved = true;
  if (!p.saved_marker.empty()) saved = read_until(child, p.saved_marker);
  send(child, p.quit_keys);
  f.peak_kib = wait_end(child);
  const auto t2 = Clock::now();
  f.start_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  f.save_exit_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
  return shown && saved && f.peak_kib >= 0;
}

void report(benchmark::State& state, const std::vector<Figures>& runs) {
  Figures sum;
  for (const Figures& f : runs) {
    sum.start_ms += f.start_ms;
    sum.save_exit_ms += f.save_exit_ms;
    sum.peak_kib = std::max(sum.peak_kib, f.peak_kib);
  }
  const double n = static_cast<double>(runs.size());
  state.counters["start_ms"] = sum.start_ms / n;
  state.counters["save_exit_ms"] = sum.save_exit_ms / n;
  state.counters["peak_rss_KiB"] = static_cast<double>(sum.peak_kib);
}

void run_program(benchmark::State& state, const fs::path& dir, const Program& p) {
  std::vector<Figures> runs;
  for (auto _ : state) {
    Figures f;
    if (!one_run(dir, p, f)) {
      state.SkipWithError("the program did not show its screen, save or end");
      break;
    }
    state.SetIterationTime((f.start_ms + f.save_exit_ms) / 1000.0);
    runs.push_back(f);
  }
  if (!runs.empty()) report(state, runs);
}

// racelog on existing files: a first run creates them (its box answered).
void BM_Racelog(benchmark::State& state) {
  const fs::path dir = scratch("racelog");
  const std::string binary = (own_dir().parent_path() / "racelog").string();
  {
    Child first = spawn(dir, {binary});
    bool created = read_until(first, "Press a key");
    if (created) {
      send(first, "\r");
      created = read_until(first, "Quit");
      send(first, "\x1b[21~");  // F10
    }
    if (wait_end(first) < 0 || !created) {
      state.SkipWithError("racelog did not create its files");
      return;
    }
  }
  run_program(state, dir, Program{{binary}, "Quit", "\x1b[21~", "", ""});
  fs::remove_all(dir);
}

// sc on a sheet like the worksheet: 13 rows of a weight and nine ratings,
// and nine totals that sum weight x rating down the rows.
void BM_Sc(benchmark::State& state) {
  const fs::path dir = scratch("sc");
  const char* sc = "/usr/bin/sc";
  if (access(sc, X_OK) != 0) {
    state.SkipWithError("sc is not installed");
    return;
  }
  {
    std::ofstream sheet(dir / "small.sc");
    for (int r = 0; r < 13; ++r) {
      sheet << "let A" << r << " = 1\n";
      for (int c = 1; c <= 9; ++c) sheet << "let " << static_cast<char>('A' + c) << r << " = " << (r + c) % 7 << "\n";
    }
    for (int c = 1; c <= 9; ++c) {
      const char col = static_cast<char>('A' + c);
      sheet << "let " << col << "14 = ";
      for (int r = 0; r < 13; ++r) sheet << (r ? "+" : "") << "A" << r << "*" << col << r;
      sheet << "\n";
    }
    sheet << "label A19 = \"ENDMARK\"\n";
  }
  run_program(state, dir,
              Program{{sc, "small.sc"}, "ENDMARK", "P\r", "written", "q"});
  fs::remove_all(dir);
}

BENCHMARK(BM_Racelog)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sc)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
