// The checker (what racelog-db verify, the check inside repair and the
// start's whole check run) on worksheet sets of 100,000 and 1,000,000
// records of 378 bytes with random first weights (and 5,000,000 with --5m),
// side by side in one run with:
//   check    inspect_file_set over the set
//   rebuild  RBLIFIL of the same set: the data file's walk and the bulk
//            index load, the index file flushed at the end
//   read     one plain read of both files in 1 MiB pieces: the floor
// The page cache holds the files (warm). The contenders take turns in every
// round, and who goes first rotates from round to round, after one warm-up
// round that is not counted. The ratios are check / the other within one
// round; the table gives the median over the rounds with the range. The
// peak memory is the check's alone, in a fresh process (VmHWM after a
// reset, less the resident size before).
//
// Flags (before Google Benchmark's own): --5m adds 5,000,000 records;
// --records=N[,N...] replaces the sizes; --rounds=N (default 3).
// Everything is made in one racelog-check-bench-* folder of $TMPDIR (or
// /tmp), which is removed on the way out, also after a failure or an
// interrupt.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "records/check/file_set_check.h"
#include "records/file/file_header.h"
#include "records/file/posix_file_env.h"
#include "records/rebuild/rebuild.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"
#include "records/record/record_layer.h"

namespace {

using namespace racelog::records;
using Clock = std::chrono::steady_clock;

constexpr int kSlot = 378;

class SilentConsole final : public Console {
 public:
  void write(std::string_view) override {}
  bool read_line(std::string&) override { return false; }
};

char g_scratch[4096];

void remove_scratch() {
  if (g_scratch[0] == '\0') return;
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
  g_scratch[0] = '\0';
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "check_bench: %s\n", what);
  remove_scratch();
  std::_Exit(1);
}

void on_signal(int signal) {
  remove_scratch();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

const std::string& scratch() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/racelog-check-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || pattern.size() >= sizeof g_scratch)
      fail("cannot make a scratch folder");
    std::memcpy(g_scratch, pattern.c_str(), pattern.size() + 1);
    std::atexit(remove_scratch);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);
    return pattern;
  }();
  return dir;
}

// Writes racelog.dat of count records with random first weights in folder.
void write_data_file(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  FileHeader h;
  h.version = kFormatVersion;
  h.record_length = kSlot;
  h.extension_size = 2048;
  h.duplicates = 1;
  h.entry_count = count;
  h.logical_end = kSlot - 1 + kSlot * count;
  h.physical_end = h.logical_end;
  std::FILE* f = std::fopen((folder + "/racelog.dat").c_str(), "wb");
  if (f == nullptr) fail("cannot write the data file");
  std::vector<uint8_t> r(kSlot, 0);
  h.encode(r.data());
  std::fwrite(r.data(), 1, r.size(), f);
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> any(-1000.0, 1000.0);
  for (int i = 0; i < count; ++i) {
    std::fill(r.begin(), r.end(), 0);
    for (int k = 0; k < kRacelogFactorCount; ++k) {
      const double w = k == 0 ? any(random) : 1.0;
      std::memcpy(&r[kRacelogWeightOffset + 8 * k], &w, 8);  // little-endian host
    }
    std::snprintf(reinterpret_cast<char*>(&r[kRacelogNameOffset]), kRacelogNameSize, "Factor %d", i % 1000);
    std::fwrite(r.data(), 1, r.size(), f);
  }
  if (std::fclose(f) != 0) fail("cannot write the data file");
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double run_check(const std::string& folder) {
  PosixFileEnv env;
  const auto start = Clock::now();
  const SetCheck check = inspect_file_set(env, racelog_file_set(), folder);
  const double ms = ms_since(start);
  if (!check.problems.empty()) {
    std::fprintf(stderr, "%s\n", check.problems.front().c_str());
    fail("the benchmark's set is not sound");
  }
  return ms;
}

double run_rebuild(const std::string& folder) {
  const std::string base = folder + "/racelog";
  PosixFileEnv env;
  SilentConsole console;
  LayerState layer(env, console);
  if (INTISAM(layer, 10, 6, 4) != 0) fail("INTISAM");
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  const auto start = Clock::now();
  const int rc = RBLIFIL(layer, set);
  const double ms = ms_since(start);
  if (rc != 0) fail("RBLIFIL failed");
  close_all_files(layer);
  return ms;
}

double run_read(const std::string& folder) {
  const auto start = Clock::now();
  std::vector<uint8_t> piece(size_t{1} << 20);
  uint64_t sum = 0;
  for (const char* name : {"/racelog.dat", "/racelog.idx"}) {
    const int fd = ::open((folder + name).c_str(), O_RDONLY);
    if (fd < 0) fail("cannot read a file of the set");
    for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) > 0;)
      sum += piece[static_cast<size_t>(n) - 1];
    ::close(fd);
  }
  benchmark::DoNotOptimize(sum);
  return ms_since(start);
}

enum Contender { kCheck, kRebuild, kRead, kContenders };
constexpr const char* kNames[kContenders] = {"check", "rebuild", "read"};

double run(Contender c, const std::string& folder) {
  switch (c) {
    case kCheck:
      return run_check(folder);
    case kRebuild:
      return run_rebuild(folder);
    case kRead:
      return run_read(folder);
    default:
      return 0;
  }
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// --peak-of FOLDER: the peak is reset (clear_refs 5), the check runs once,
// and the peak less the resident size before it is printed.
int print_peak(const std::string& folder) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = status_kib("VmRSS:");
  run(kCheck, folder);
  const long peak = status_kib("VmHWM:");
  if (before < 0 || peak < 0) return 1;
  std::printf("%.2f\n", (peak - before) / 1024.0);
  return 0;
}

double peak_mib(const std::string& folder) {
  const std::string command =
      std::filesystem::read_symlink("/proc/self/exe").string() + " --peak-of " + folder;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  double mib = -1;
  if (std::fscanf(p, "%lf", &mib) != 1) mib = -1;
  ::pclose(p);
  return mib;
}

using bench_side_by_side::Spread;
using bench_side_by_side::spread_of;

struct SizeResult {
  int records = 0;
  Spread ms[kContenders];
  Spread ratio[kContenders];  // check / contender, per round
  double peak = 0;
  double set_mib = 0;
};

std::vector<SizeResult> g_results;
int g_rounds = 3;

void BM_CheckSideBySide(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string folder = scratch() + "/" + std::to_string(count);
  write_data_file(folder, count);
  run(kRebuild, folder);                                                         // the index file
  for (int c = 0; c < kContenders; ++c) run(static_cast<Contender>(c), folder);  // warm-up
  std::vector<double> times[kContenders];
  std::vector<double> ratios[kContenders];
  int round = 0;
  for (auto _ : state) {
    double t[kContenders];
    for (int i = 0; i < kContenders; ++i) {
      const int c = (round + i) % kContenders;
      t[c] = run(static_cast<Contender>(c), folder);
    }
    for (int c = 0; c < kContenders; ++c) {
      times[c].push_back(t[c]);
      ratios[c].push_back(t[kCheck] / t[c]);
    }
    state.SetIterationTime(t[kCheck] / 1000.0);
    ++round;
  }
  SizeResult r;
  r.records = count;
  for (int c = 0; c < kContenders; ++c) {
    r.ms[c] = spread_of(times[c]);
    r.ratio[c] = spread_of(ratios[c]);
    state.counters[std::string(kNames[c]) + "_ms"] = r.ms[c].median;
  }
  r.peak = peak_mib(folder);
  std::error_code ignored;
  r.set_mib = static_cast<double>(std::filesystem::file_size(folder + "/racelog.dat", ignored) +
                                  std::filesystem::file_size(folder + "/racelog.idx", ignored)) /
              (1 << 20);
  g_results.push_back(r);
  std::filesystem::remove_all(folder, ignored);
}

std::string records_label(int n) {
  if (n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
  if (n % 1000 == 0) return std::to_string(n / 1000) + "k";
  return std::to_string(n);
}

std::string ms_text(double ms) {
  char text[32];
  if (ms >= 1000)
    std::snprintf(text, sizeof text, "%.2f s", ms / 1000);
  else
    std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

void print_table() {
  if (g_results.empty()) return;
  std::printf("\nChecker, %d rounds, median (range); ratios are check / the other within each round\n\n",
              g_rounds);
  std::printf(
      "| records | set | check | rebuild | read of both files | check / rebuild | check / read | "
      "check's peak memory |\n|---|---|---|---|---|---|---|---|\n");
  for (const SizeResult& r : g_results) {
    std::printf("| %s | %.0f MiB |", records_label(r.records).c_str(), r.set_mib);
    for (int c = 0; c < kContenders; ++c)
      std::printf(" %s (%s - %s) |", ms_text(r.ms[c].median).c_str(), ms_text(r.ms[c].low).c_str(),
                  ms_text(r.ms[c].high).c_str());
    for (int c : {kRebuild, kRead})
      std::printf(" %.2f (%.2f - %.2f) |", r.ratio[c].median, r.ratio[c].low, r.ratio[c].high);
    std::printf(" %.1f MiB |\n", r.peak);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak-of") return print_peak(argv[2]);
  if (const int status = bench_side_by_side::run(argc, argv, "check_bench", "BM_CheckSideBySide",
                                                 BM_CheckSideBySide, {100000, 1000000}, g_rounds);
      status != 0)
    return status;
  print_table();
  remove_scratch();
  return 0;
}
