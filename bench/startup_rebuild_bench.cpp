// The rebuild as the program makes it against the library call alone, on
// the same files, interleaved:
//   program  racelog started in an 80 x 25 pseudo-terminal on a set of
//            --records records (default 100,000) whose index file is gone:
//            from the start of the process to the "database(s) rebuilt"
//            box on its screen (process start, terminal set-up, the
//            rebuild with its lines on the screen, the set opened again)
//   library  RBLIFIL on the same set in this process, its console silent
// Before every run the set's data file is put back from one pristine copy
// and its index removed, so each run rebuilds the same files from a warm
// page cache. The two take turns at going first. Counters: each one's
// median over the rounds with its range, and the program's time over the
// library's within each round (median and range).
//
// Flags (before Google Benchmark's own): --records=N, --rounds=N (default
// 7); --make=DIR only writes the data file into DIR, for a run of the
// program by hand (under strace or perf, say). Everything is made in a scratch folder of $TMPDIR, removed on
// every way out (scratch_folders.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch_folders.h"
#include "bench/side_by_side.h"
#include "records/base/console.h"
#include "records/file/file_header.h"
#include "records/file/posix_file_env.h"
#include "records/rebuild/rebuild.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"
#include "records/record/record_layer.h"

namespace {

namespace fs = std::filesystem;
using namespace racelog::records;
using Clock = std::chrono::steady_clock;

constexpr int kSlot = 378;
constexpr int kLimitMs = 60000;

int g_records = 100000;
int g_rounds = 7;

class SilentConsole final : public Console {
 public:
  void write(std::string_view) override {}
  bool read_line(std::string&) override { return false; }
};

// racelog.dat of `records` worksheet records in dir, no index file.
bool write_data_file(const fs::path& dir, int records) {
  FileHeader h;
  h.version = kFormatVersion;
  h.record_length = kSlot;
  h.extension_size = 2048;
  h.duplicates = 1;
  h.entry_count = records;
  h.logical_end = kSlot - 1 + kSlot * records;
  h.physical_end = h.logical_end;
  std::ofstream out(dir / "racelog.dat", std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> r(kSlot, 0);
  h.encode(r.data());
  out.write(reinterpret_cast<const char*>(r.data()), kSlot);
  uint64_t state = 42;
  for (int i = 0; i < records; ++i) {
    std::fill(r.begin(), r.end(), 0);
    state = state * 6364136223846793005u + 1442695040888963407u;
    for (int f = 0; f < kRacelogFactorCount; ++f) {
      const double w = f == 0 ? static_cast<double>(state >> 40) / 16777216.0 * 999.0 : 1.0;
      std::memcpy(&r[static_cast<size_t>(kRacelogWeightOffset + 8 * f)], &w, 8);  // little-endian host
      std::snprintf(
          reinterpret_cast<char*>(&r[static_cast<size_t>(kRacelogNameOffset + kRacelogNameSize * f)]),
          kRacelogNameSize, "Factor %d", f + 1);
    }
    out.write(reinterpret_cast<const char*>(r.data()), kSlot);
  }
  return static_cast<bool>(out);
}

// The set in dir as the pristine copy has it, without its index file.
bool reset_set(const fs::path& pristine, const fs::path& dir) {
  std::error_code error;
  fs::remove(dir / "racelog.idx", error);
  fs::copy_file(pristine, dir / "racelog.dat", fs::copy_options::overwrite_existing, error);
  return !error;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// racelog in dir until its "database(s) rebuilt" box shows; then the box is
// answered and the worksheet left with Esc. The time to the box, or -1.
double run_program(const fs::path& dir) {
  const std::string racelog =
      (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "racelog").string();
  struct winsize size = {25, 80, 0, 0};
  int fd = -1;
  const auto start = Clock::now();
  pid_t pid;
  {
    // Named for the removal on Ctrl-C before a signal can find it unnamed.
    const bench_scratch::SignalsHeld held;
    pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid > 0) bench_scratch::watch_child(pid);
  }
  if (pid < 0) return -1;
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(racelog.c_str(), racelog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  double ms = -1;
  char buffer[16384];
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLimitMs);
  const auto read_until = [&](const char* marker) {
    size_t from = 0;
    while (Clock::now() < deadline) {
      if (output.find(marker, from) != std::string::npos) return true;
      from = output.size() > 64 ? output.size() - 64 : 0;
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      output.append(buffer, static_cast<size_t>(n));
    }
    return false;
  };
  if (read_until("rebuilt")) {
    ms = ms_since(start);
    if (write(fd, "\r", 1) == 1 && read_until("Quit")) {
      if (write(fd, "\x1b", 1) != 1) ms = -1;
    } else {
      ms = -1;
    }
  }
  // Drained until the program ends (or killed at the limit).
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) ended = read(fd, buffer, sizeof buffer) <= 0;
  }
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  bench_scratch::forget_child(pid);
  close(fd);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double run_library(const fs::path& dir) {
  const std::string base = (dir / "racelog").string();
  PosixFileEnv env;
  SilentConsole console;
  LayerState layer(env, console);
  if (INTISAM(layer, 10, 6, 4) != 0) return -1;
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  const auto start = Clock::now();
  const int rc = RBLIFIL(layer, set);
  const double ms = ms_since(start);
  close_all_files(layer);
  return rc == 0 ? ms : -1;
}

using bench_side_by_side::Spread;
using bench_side_by_side::spread_of;

void BM_StartupRebuild(benchmark::State& state) {
  const std::string scratch = bench_scratch::make("racelog-rebuild-");
  if (scratch.empty()) return state.SkipWithError("no scratch folder");
  const fs::path root = scratch;
  const fs::path program_dir = root / "p";
  const fs::path library_dir = root / "l";
  fs::create_directories(program_dir);
  fs::create_directories(library_dir);
  if (!write_data_file(root, g_records)) return state.SkipWithError("cannot write the data file");
  const fs::path pristine = root / "racelog.dat";
  std::vector<double> times[2];
  std::vector<double> ratios;
  // One warm-up of each, not counted.
  if (!reset_set(pristine, program_dir) || run_program(program_dir) < 0 ||
      !reset_set(pristine, library_dir) || run_library(library_dir) < 0)
    return state.SkipWithError("racelog or the rebuild failed");
  int round = 0;
  for (auto _ : state) {
    double t[2] = {};
    for (int i = 0; i < 2; ++i) {
      const int c = (round + i) % 2;
      const fs::path& dir = c == 0 ? program_dir : library_dir;
      if (!reset_set(pristine, dir)) return state.SkipWithError("cannot put the set back");
      t[c] = c == 0 ? run_program(dir) : run_library(dir);
      if (t[c] < 0)
        return state.SkipWithError(c == 0 ? "racelog did not rebuild, show the box or end"
                                          : "RBLIFIL failed");
    }
    times[0].push_back(t[0]);
    times[1].push_back(t[1]);
    ratios.push_back(t[0] / t[1]);
    state.SetIterationTime(t[0] / 1000.0);
    ++round;
  }
  const char* names[2] = {"program", "library"};
  for (int c = 0; c < 2; ++c) {
    const Spread s = spread_of(times[c]);
    state.counters[std::string(names[c]) + "_ms"] = s.median;
    state.counters[std::string(names[c]) + "_lo"] = s.low;
    state.counters[std::string(names[c]) + "_hi"] = s.high;
  }
  const Spread r = spread_of(ratios);
  state.counters["x_program_over_library"] = r.median;
  state.counters["x_lo"] = r.low;
  state.counters["x_hi"] = r.high;
  bench_scratch::remove(scratch);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0 && a.rfind("--records=", 0) == 0)
      g_records = std::max(1, std::atoi(a.c_str() + 10));
    else if (i > 0 && a.rfind("--rounds=", 0) == 0)
      g_rounds = std::max(1, std::atoi(a.c_str() + 9));
    else if (i > 0 && a.rfind("--make=", 0) == 0)
      return write_data_file(a.substr(7), g_records) ? 0 : 1;
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  benchmark::RegisterBenchmark("BM_StartupRebuild", BM_StartupRebuild)
      ->Iterations(g_rounds)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_scratch::remove_all();
  return 0;
}
