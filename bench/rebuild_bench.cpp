// Rebuild of a worksheet file set of 10,000, 100,000 and 1,000,000 records
// of 378 bytes with random first weights, side by side in one run with its
// peer and its floor, interleaved round by round:
//   ours    RBLIFIL (the bulk index load, the index file flushed at the end)
//   peer    SQLite CREATE INDEX on the same rows (the weight as a REAL
//           column, the rest as a blob), with synchronous=FULL, which
//           flushes like the rebuild, and with synchronous=OFF
//   floor   one sequential read of the data file in 64 KiB pieces
// and, up to 100,000 records, the key-by-key load with ADDKEY. Each figure
// is the median of the rounds with its range; ratios are medians of the
// same run. The peak memory the rebuild adds is given
// too (VmHWM after a reset, less the resident size before, in a fresh
// process).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "records/file/endian.h"
#include "records/file/file_header.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"
#include "records/file/posix_file_env.h"
#include "records/rebuild/rebuild.h"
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

std::vector<double> random_weights(int count) {
  std::vector<double> w(static_cast<size_t>(count));
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> any(-1000.0, 1000.0);
  for (double& x : w) x = any(random);
  return w;
}

void put_weight(uint8_t* record, double weight) {
  uint64_t bits;
  std::memcpy(&bits, &weight, 8);
  for (int b = 0; b < 8; ++b) record[kRacelogWeightOffset + b] = static_cast<uint8_t>(bits >> (8 * b));
}

// One scratch directory per process, removed at exit.
const std::string& scratch() {
  static const std::string dir = [] {
    std::string pattern = "/tmp/racelog-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(scratch()); });
    return pattern;
  }();
  return dir;
}

// Writes racelog.dat of the given weights (no index file); the base name.
std::string write_data_file(const std::string& name, const std::vector<double>& weights) {
  const std::string base = scratch() + "/" + name;
  std::filesystem::create_directories(base);
  const int count = static_cast<int>(weights.size());
  FileHeader h;
  h.version = kFormatVersion;
  h.record_length = kSlot;
  h.extension_size = 2048;
  h.duplicates = 1;
  h.entry_count = count;
  h.logical_end = kSlot - 1 + kSlot * count;
  h.physical_end = h.logical_end;
  std::FILE* f = std::fopen((base + "/racelog.dat").c_str(), "wb");
  std::vector<uint8_t> r(kSlot, 0);
  h.encode(r.data());
  std::fwrite(r.data(), 1, r.size(), f);
  for (int i = 0; i < count; ++i) {
    std::fill(r.begin(), r.end(), 0);
    for (int k = 0; k < kRacelogFactorCount; ++k) put_weight(&r[8 * k], k == 0 ? weights[i] : 1.0);
    std::snprintf(reinterpret_cast<char*>(&r[kRacelogNameOffset]), kRacelogNameSize, "Factor %d", i % 1000);
    std::fwrite(r.data(), 1, r.size(), f);
  }
  std::fclose(f);
  return base + "/racelog";
}

void check(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, error ? error : "?");
    std::abort();
  }
}

sqlite3* sqlite_table(const std::string& name, const std::vector<double>& weights) {
  std::remove(name.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(name.c_str(), &db) != SQLITE_OK) std::abort();
  check(db, "PRAGMA synchronous=OFF");
  check(db, "CREATE TABLE weights (w REAL, rest BLOB)");
  std::vector<uint8_t> rest(kSlot - 8, 0x20);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO weights VALUES (?, ?)", -1, &insert, nullptr);
  check(db, "BEGIN");
  for (double w : weights) {
    sqlite3_bind_double(insert, 1, w);
    sqlite3_bind_blob(insert, 2, rest.data(), static_cast<int>(rest.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  check(db, "COMMIT");
  sqlite3_finalize(insert);
  return db;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double time_rebuild(const std::string& base, IndexLoad load) {
  PosixFileEnv env;
  SilentConsole console;
  LayerState layer(env, console);
  std::remove((base + ".idx").c_str());
  if (INTISAM(layer, 10, 6, 4) != 0) std::abort();
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  const auto start = Clock::now();
  const int rc = RBLIFIL(layer, set, load);
  const double ms = ms_since(start);
  if (rc != 0) {
    std::fprintf(stderr, "RBLIFIL failed: %d\n", rc);
    std::abort();
  }
  close_all_files(layer);
  return ms;
}

double time_create_index(sqlite3* db, bool full_sync) {
  check(db, "DROP INDEX IF EXISTS by_weight");
  check(db, full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  const auto start = Clock::now();
  check(db, "CREATE INDEX by_weight ON weights (w)");
  return ms_since(start);
}

double time_read(const std::string& name) {
  static std::vector<char> buffer(1 << 16);
  const auto start = Clock::now();
  const int fd = ::open(name.c_str(), O_RDONLY);
  long total = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
  ::close(fd);
  benchmark::DoNotOptimize(total);
  return ms_since(start);
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// Peak resident memory that one rebuild adds, in MiB, measured in a fresh
// process (this program run with --peak-of BASE): in this one, the heap
// that earlier rounds freed is still resident and would be reused unseen.
double rebuild_peak_mib(const std::string& base) {
  const std::string command = std::filesystem::read_symlink("/proc/self/exe").string() + " --peak-of " + base;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  double mib = -1;
  if (std::fscanf(p, "%lf", &mib) != 1) mib = -1;
  ::pclose(p);
  return mib;
}

// --peak-of: the peak is reset (clear_refs 5), one rebuild runs, and the
// peak less the resident size before it is printed.
int print_rebuild_peak(const std::string& base) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = status_kib("VmRSS:");
  time_rebuild(base, IndexLoad::kBulk);
  const long peak = status_kib("VmHWM:");
  if (before < 0 || peak < 0) return 1;
  std::printf("%.2f\n", (peak - before) / 1024.0);
  return 0;
}

struct Figure {
  std::vector<double> ms;
  double median() const {
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double low() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
  double high() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void BM_RebuildSideBySide(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<double> weights = random_weights(count);
  const std::string base = write_data_file("random-" + std::to_string(count), weights);
  sqlite3* db = sqlite_table(scratch() + "/sqlite-" + std::to_string(count) + ".db", weights);
  const bool key_by_key = count <= 100000;
  Figure ours, by_key, peer_full, peer_off, floor;
  for (auto _ : state) {
    const double o = time_rebuild(base, IndexLoad::kBulk);
    ours.ms.push_back(o);
    peer_full.ms.push_back(time_create_index(db, true));
    peer_off.ms.push_back(time_create_index(db, false));
    floor.ms.push_back(time_read(base + ".dat"));
    if (key_by_key) by_key.ms.push_back(time_rebuild(base, IndexLoad::kKeyByKey));
    state.SetIterationTime(o / 1000.0);
  }
  sqlite3_close(db);
  const auto put = [&](const char* name, const Figure& f) {
    state.counters[std::string(name) + "_ms"] = f.median();
    state.counters[std::string(name) + "_lo"] = f.low();
    state.counters[std::string(name) + "_hi"] = f.high();
  };
  put("ours", ours);
  put("sqlite_full", peer_full);
  put("sqlite_off", peer_off);
  put("read", floor);
  state.counters["x_sqlite_full"] = ours.median() / peer_full.median();
  state.counters["x_sqlite_off"] = ours.median() / peer_off.median();
  state.counters["x_read"] = ours.median() / floor.median();
  if (key_by_key) {
    put("by_key", by_key);
    state.counters["x_by_key"] = ours.median() / by_key.median();
  }
  state.counters["peak_mib"] = rebuild_peak_mib(base);
  std::filesystem::remove_all(std::filesystem::path(base).parent_path());
}
BENCHMARK(BM_RebuildSideBySide)
    ->ArgName("records")
    ->Args({10000})
    ->Args({100000})
    ->Args({1000000})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak-of") return print_rebuild_peak(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
