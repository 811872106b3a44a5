// Rebuild of a worksheet file set of 100,000 records of 378 bytes, first
// weights ascending or random: time, index file size and tree height. Side
// by side: SQLite building an index on the same rows (CREATE INDEX), and one
// plain read of the data file, the floor of any rebuild.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

constexpr int kRecords = 100000;
constexpr int kSlot = 378;

class SilentConsole final : public Console {
 public:
  void write(std::string_view) override {}
  bool read_line(std::string&) override { return false; }
};

std::vector<double> first_weights(bool ascending) {
  std::vector<double> w(kRecords);
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> any(-1000.0, 1000.0);
  for (int i = 0; i < kRecords; ++i) w[i] = ascending ? i * 0.01 : any(random);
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

// Writes racelog.dat of the given weights (no index file) into a directory.
std::string write_data_file(const std::string& name, const std::vector<double>& weights) {
  const std::string base = scratch() + "/" + name;
  std::filesystem::create_directories(base);
  FileHeader h;
  h.version = kFormatVersion;
  h.record_length = kSlot;
  h.extension_size = 2048;
  h.duplicates = 1;
  h.entry_count = kRecords;
  h.logical_end = kSlot - 1 + kSlot * kRecords;
  h.physical_end = h.logical_end;
  std::vector<uint8_t> image(static_cast<size_t>(kSlot) * (kRecords + 1), 0);
  h.encode(image.data());
  for (int i = 0; i < kRecords; ++i) {
    uint8_t* r = &image[static_cast<size_t>(kSlot) * (i + 1)];
    for (int f = 0; f < kRacelogFactorCount; ++f) put_weight(r + 8 * f, f == 0 ? weights[i] : 1.0);
    std::snprintf(reinterpret_cast<char*>(r + kRacelogNameOffset), kRacelogNameSize, "Factor %d", i % 1000);
  }
  std::FILE* f = std::fopen((base + "/racelog.dat").c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  return base + "/racelog";
}

// Levels from the root down to the leaves: first child of every branch node.
int tree_height(const std::string& index_name) {
  std::FILE* f = std::fopen(index_name.c_str(), "rb");
  if (f == nullptr) return 0;
  uint8_t header[kHeaderSize];
  int height = 0;
  if (std::fread(header, 1, kHeaderSize, f) == kHeaderSize) {
    int32_t node = get_i32(header + header_offset::kRootNode);
    const int node_size = get_u16(header + header_offset::kNodeSize);
    std::vector<uint8_t> bytes(node_size);
    while (node != 0 && height < 16 && std::fseek(f, node, SEEK_SET) == 0 &&
           std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) {
      ++height;
      if (bytes[12] == 1) break;    // leaf
      node = get_i32(&bytes[14]);  // child of the first entry
    }
  }
  std::fclose(f);
  return height;
}

void BM_Rebuild(benchmark::State& state) {
  const bool ascending = state.range(0) == 1;
  const std::string base = write_data_file(ascending ? "ascending" : "random", first_weights(ascending));
  const std::string index_name = base + ".idx";
  PosixFileEnv env;
  SilentConsole console;
  for (auto _ : state) {
    state.PauseTiming();
    std::remove(index_name.c_str());
    LayerState layer(env, console);
    if (INTISAM(layer, 10, 6, 4) != 0) state.SkipWithError("INTISAM failed");
    FileSetDef set = racelog_file_set();
    set.base_name = base.c_str();
    state.ResumeTiming();
    const int rc = RBLIFIL(layer, set);
    state.PauseTiming();
    if (rc != 0) state.SkipWithError(("RBLIFIL failed: " + std::to_string(rc)).c_str());
    close_all_files(layer);
    state.ResumeTiming();
  }
  state.counters["index_bytes"] = static_cast<double>(std::filesystem::file_size(index_name));
  state.counters["tree_height"] = tree_height(index_name);
  state.counters["records_per_s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Rebuild)->ArgName("ascending")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the data file read once from start to end in 64 KiB pieces.
void BM_ReadDataFile(benchmark::State& state) {
  const std::string name = write_data_file("read", first_weights(false)) + ".dat";
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    const int fd = ::open(name.c_str(), O_RDONLY);
    long total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += n;
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSlot * (kRecords + 1));
}
BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMillisecond);

void check(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, error ? error : "?");
    std::abort();
  }
}

// SQLite: the same 100,000 rows of 378 bytes (the weight as a REAL column,
// the rest as a blob), then CREATE INDEX on the weight, timed alone.
// synchronous OFF matches the rebuild, which leaves flushing to the system;
// FULL adds SQLite's durable commit.
void BM_SqliteCreateIndex(benchmark::State& state) {
  const bool ascending = state.range(0) == 1;
  const bool full_sync = state.range(1) == 1;
  const std::string name = scratch() + "/sqlite-" + std::to_string(state.range(0)) +
                           std::to_string(state.range(1)) + ".db";
  std::remove(name.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(name.c_str(), &db) != SQLITE_OK) std::abort();
  check(db, full_sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
  check(db, "CREATE TABLE weights (w REAL, rest BLOB)");
  const std::vector<double> weights = first_weights(ascending);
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
  for (auto _ : state) {
    state.PauseTiming();
    check(db, "DROP INDEX IF EXISTS by_weight");
    state.ResumeTiming();
    check(db, "CREATE INDEX by_weight ON weights (w)");
  }
  sqlite3_close(db);
  state.counters["records_per_s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SqliteCreateIndex)
    ->ArgNames({"ascending", "full_sync"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
