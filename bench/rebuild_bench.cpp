// Rebuild of a worksheet file set of 10,000, 100,000 and 1,000,000 records
// of 378 bytes with random first weights (and 5,000,000 with --5m), side by
// side in one run with two peers and a floor:
//   ours    RBLIFIL: the data file's walk and the bulk index load, the index
//           file flushed at the end
//   sqlite  SQLite CREATE INDEX on the same rows, over a column that holds
//           each record's 12-byte key as the rebuild makes it (the first
//           weight in key order, then the record's position) as a blob,
//           the rest of the record in another; synchronous=FULL (its
//           default), which flushes like the rebuild
//   lmdb    LMDB bulk load of the same keys: one read of the data file, key
//           extraction, an in-memory sort, then every key put with
//           MDB_APPEND in one durable transaction
//   floor   one read of the data file, key extraction, an in-memory sort,
//           one write of the sorted keys and fdatasync
// The contenders take turns in every round, and who goes first rotates from
// round to round, after one warm-up round that is not counted. Each ratio is
// ours / the other within one round; the tables give the median over the
// rounds with the range (lowest - highest). The growth table gives the
// median microseconds per record by size, and the peak memory table the
// memory each contender adds, measured alone in a fresh process (VmHWM after
// a reset, less the resident size before), beside the size of the index
// file that the rebuild writes.
//
// After the warm rounds, --cold-rounds=N rounds (default 3) run every
// contender with a cold cache: just before its timing starts, the files it
// reads are flushed and dropped from the page cache (posix_fadvise
// DONTNEED, which needs no privilege and leaves other programs' pages
// alone); mincore then tells whether they really left it. Where they did
// not (a file system that keeps them), the cold table says so instead of
// giving figures.
//
// Flags (before Google Benchmark's own): --5m adds 5,000,000 records;
// --records=N[,N...] replaces the sizes; --rounds=N (default 5);
// --cold-rounds=N (0: none).
// Everything is made in one racelog-bench-* folder of $TMPDIR (or /tmp),
// which is removed on the way out, also after a failure or an interrupt.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

#include "bench/scratch_folders.h"
#include "bench/side_by_side.h"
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

// The one scratch folder of this process. Its path lives in a plain array
// that outlasts every destructor, so the removal at exit (and in the
// failure and signal paths) always has it.
char g_scratch[4096];

// By system calls alone (scratch_folders.h): the signal handler runs it too.
void remove_scratch() {
  if (g_scratch[0] == '\0') return;
  bench_scratch::remove_tree_at(AT_FDCWD, g_scratch, 8);
  g_scratch[0] = '\0';
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "rebuild_bench: %s\n", what);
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
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/racelog-bench-XXXXXX";
    // The handlers first: no signal may find the folder unguarded.
    std::atexit(remove_scratch);
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);
    if (pattern.size() >= sizeof g_scratch) fail("cannot make a scratch folder");
    // Named in g_scratch before it exists: a signal between the two still
    // finds it (the removal of a folder not yet made does nothing).
    std::memcpy(g_scratch, pattern.c_str(), pattern.size() + 1);
    if (::mkdtemp(g_scratch) == nullptr) fail("cannot make a scratch folder");
    pattern = g_scratch;
    return pattern;
  }();
  return dir;
}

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
  for (int b = 0; b < 8; ++b) record[b] = static_cast<uint8_t>(bits >> (8 * b));
}

// Writes racelog.dat of the given weights (no index file) in folder; the
// base name.
std::string write_data_file(const std::string& folder, const std::vector<double>& weights) {
  std::filesystem::create_directories(folder);
  const int count = static_cast<int>(weights.size());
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
  for (int i = 0; i < count; ++i) {
    std::fill(r.begin(), r.end(), 0);
    for (int k = 0; k < kRacelogFactorCount; ++k)
      put_weight(&r[kRacelogWeightOffset + 8 * k], k == 0 ? weights[i] : 1.0);
    std::snprintf(reinterpret_cast<char*>(&r[kRacelogNameOffset]), kRacelogNameSize, "Factor %d", i % 1000);
    std::fwrite(r.data(), 1, r.size(), f);
  }
  if (std::fclose(f) != 0) fail("cannot write the data file");
  return folder + "/racelog";
}

void check(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, error ? error : "?");
    fail("sqlite failed");
  }
}

// The rebuild's key of the record with this first weight at position: the
// weight's bytes reversed, its sign bit set (positive) or every byte
// complemented (negative), then the position, most significant byte first.
void worksheet_key(double weight, uint32_t position, uint8_t* out) {
  uint64_t bits;
  std::memcpy(&bits, &weight, 8);
  bits = (bits >> 63) == 0 ? bits | (uint64_t{1} << 63) : ~bits;
  for (int b = 0; b < 8; ++b) out[b] = static_cast<uint8_t>(bits >> (56 - 8 * b));
  for (int b = 0; b < 4; ++b) out[8 + b] = static_cast<uint8_t>(position >> (24 - 8 * b));
}

// SQLite's table of the same records: the 12-byte key the rebuild indexes
// (k), and the other 366 bytes of the record (rest).
void make_sqlite_table(const std::string& name, const std::vector<double>& weights) {
  std::remove(name.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(name.c_str(), &db) != SQLITE_OK) fail("sqlite open");
  check(db, "PRAGMA synchronous=OFF");
  check(db, "CREATE TABLE weights (k BLOB, rest BLOB)");
  std::vector<uint8_t> rest(kSlot - 12, 0x20);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO weights VALUES (?, ?)", -1, &insert, nullptr);
  check(db, "BEGIN");
  uint32_t position = kSlot;  // the first record follows the header's slot
  for (double w : weights) {
    uint8_t key[12];
    worksheet_key(w, position, key);
    position += kSlot;
    sqlite3_bind_blob(insert, 1, key, sizeof key, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, rest.data(), static_cast<int>(rest.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  check(db, "COMMIT");
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- cold rounds: the inputs dropped from the page cache ----

bool g_cold = false;         // the running round drops each contender's inputs first
double g_left_resident = 0;  // the largest share of an input still resident after a drop

// Flushes the file and drops its pages from the page cache; the share of
// its pages still resident afterwards (mincore on a mapping, which reads
// nothing in).
double drop_from_cache(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  double share = 0;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const auto size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> in((size + page - 1) / page);
      if (::mincore(map, size, in.data()) == 0) {
        const auto resident =
            std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
        share = static_cast<double>(resident) / static_cast<double>(in.size());
      }
      ::munmap(map, size);
    }
  }
  ::close(fd);
  return share;
}

// In a cold round: the file of folder that the contender is about to read.
void drop_input(const std::string& folder, const char* file) {
  if (g_cold) g_left_resident = std::max(g_left_resident, drop_from_cache(folder + "/" + file));
}

// ---- the contenders; each is given the folder of its size ----

double run_ours(const std::string& folder) {
  const std::string base = folder + "/racelog";
  PosixFileEnv env;
  SilentConsole console;
  LayerState layer(env, console);
  std::remove((base + ".idx").c_str());
  if (INTISAM(layer, 10, 6, 4) != 0) fail("INTISAM");
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  drop_input(folder, "racelog.dat");
  const auto start = Clock::now();
  const int rc = RBLIFIL(layer, set);
  const double ms = ms_since(start);
  if (rc != 0) {
    std::fprintf(stderr, "RBLIFIL %s: %d\n", base.c_str(), rc);
    fail("RBLIFIL failed");
  }
  close_all_files(layer);
  return ms;
}

double run_sqlite(const std::string& folder) {
  sqlite3* db = nullptr;
  if (sqlite3_open((folder + "/sqlite.db").c_str(), &db) != SQLITE_OK) fail("sqlite open");
  check(db, "DROP INDEX IF EXISTS by_weight");
  check(db, "PRAGMA synchronous=FULL");
  drop_input(folder, "sqlite.db");
  const auto start = Clock::now();
  check(db, "CREATE INDEX by_weight ON weights (k)");
  const double ms = ms_since(start);
  sqlite3_close(db);
  return ms;
}

// The worksheet's key of a record at position: the first weight reversed,
// its sign bit set (positive) or every byte complemented (negative), then
// the position, most significant byte first; as two numbers in key order.
struct Key {
  uint64_t value;
  uint32_t position;
  bool operator<(const Key& o) const { return value != o.value ? value < o.value : position < o.position; }
};

// One read of the data file in 1 MiB pieces with the keys of its active
// records extracted, then sorted.
std::vector<Key> read_and_sort_keys(const std::string& folder) {
  const int fd = ::open((folder + "/racelog.dat").c_str(), O_RDONLY);
  if (fd < 0) fail("cannot read the data file");
  struct stat st;
  ::fstat(fd, &st);
  std::vector<Key> keys;
  keys.reserve(static_cast<size_t>(st.st_size / kSlot));
  constexpr size_t kPiece = size_t{1} << 20;
  std::vector<uint8_t> buffer(kPiece + kSlot);
  size_t held = 0;     // bytes in buffer not yet taken
  int64_t offset = 0;  // file offset of buffer[0]
  bool header_skipped = false;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + held, kPiece);
    if (n < 0) fail("read");
    if (n == 0) break;
    held += static_cast<size_t>(n);
    size_t at = 0;
    if (!header_skipped && held >= kSlot) {
      at = kSlot;
      header_skipped = true;
    }
    for (; header_skipped && at + kSlot <= held; at += kSlot) {
      const uint8_t* r = buffer.data() + at;
      if (r[0] == 0xFF) continue;
      uint64_t bits = 0;
      for (int b = 0; b < 8; ++b) bits |= static_cast<uint64_t>(r[kRacelogWeightOffset + b]) << (8 * b);
      bits = (bits >> 63) == 0 ? bits | (uint64_t{1} << 63) : ~bits;
      keys.push_back({bits, static_cast<uint32_t>(offset + static_cast<int64_t>(at))});
    }
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    offset += static_cast<int64_t>(at);
    held -= at;
  }
  ::close(fd);
  std::sort(keys.begin(), keys.end());
  return keys;
}

void key_bytes(const Key& k, uint8_t* out) {
  for (int b = 0; b < 8; ++b) out[b] = static_cast<uint8_t>(k.value >> (56 - 8 * b));
  for (int b = 0; b < 4; ++b) out[8 + b] = static_cast<uint8_t>(k.position >> (24 - 8 * b));
}

double run_floor(const std::string& folder) {
  const std::string name = folder + "/floor.keys";
  std::remove(name.c_str());
  drop_input(folder, "racelog.dat");
  const auto start = Clock::now();
  const std::vector<Key> keys = read_and_sort_keys(folder);
  std::vector<uint8_t> out(keys.size() * 12);
  for (size_t i = 0; i < keys.size(); ++i) key_bytes(keys[i], &out[12 * i]);
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) fail("floor open");
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n <= 0) fail("floor write");
    done += static_cast<size_t>(n);
  }
  if (::fdatasync(fd) != 0) fail("fdatasync");
  ::close(fd);
  return ms_since(start);
}

void lmdb_check(int rc, const char* what) {
  if (rc != MDB_SUCCESS) {
    std::fprintf(stderr, "lmdb: %s: %s\n", what, mdb_strerror(rc));
    fail("lmdb failed");
  }
}

double run_lmdb(const std::string& folder) {
  const std::string name = folder + "/lmdb.mdb";
  std::remove(name.c_str());
  std::remove((name + "-lock").c_str());
  MDB_env* env = nullptr;
  lmdb_check(mdb_env_create(&env), "env_create");
  lmdb_check(mdb_env_set_mapsize(env, size_t{4} << 30), "set_mapsize");
  lmdb_check(mdb_env_open(env, name.c_str(), MDB_NOSUBDIR, 0600), "env_open");
  drop_input(folder, "racelog.dat");
  const auto start = Clock::now();
  const std::vector<Key> keys = read_and_sort_keys(folder);
  MDB_txn* txn = nullptr;
  MDB_dbi dbi;
  lmdb_check(mdb_txn_begin(env, nullptr, 0, &txn), "txn_begin");
  lmdb_check(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi_open");
  uint8_t bytes[12];
  MDB_val key{sizeof bytes, bytes};
  MDB_val data{0, nullptr};
  for (const Key& k : keys) {
    key_bytes(k, bytes);
    lmdb_check(mdb_put(txn, dbi, &key, &data, MDB_APPEND), "put");
  }
  lmdb_check(mdb_txn_commit(txn), "commit");
  const double ms = ms_since(start);
  mdb_env_close(env);
  return ms;
}

enum Contender { kOurs, kSqlite, kLmdb, kFloor, kContenders };
constexpr const char* kNames[kContenders] = {"ours", "sqlite", "lmdb", "floor"};

double run(Contender c, const std::string& folder) {
  switch (c) {
    case kOurs:
      return run_ours(folder);
    case kSqlite:
      return run_sqlite(folder);
    case kLmdb:
      return run_lmdb(folder);
    case kFloor:
      return run_floor(folder);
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

// --peak-of NAME FOLDER: the peak is reset (clear_refs 5), the contender
// runs once, and the peak less the resident size before it is printed.
int print_peak(const std::string& name, const std::string& folder) {
  int c = 0;
  while (c < kContenders && name != kNames[c]) ++c;
  if (c == kContenders) return 2;
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = status_kib("VmRSS:");
  run(static_cast<Contender>(c), folder);
  const long peak = status_kib("VmHWM:");
  if (before < 0 || peak < 0) return 1;
  std::printf("%.2f\n", (peak - before) / 1024.0);
  return 0;
}

// Peak memory of one run of the contender in a fresh process, in MiB: in
// this one, heap that earlier rounds freed is still resident and would be
// reused unseen.
double peak_mib(Contender c, const std::string& folder) {
  const std::string command =
      std::filesystem::read_symlink("/proc/self/exe").string() + " --peak-of " + kNames[c] + " " + folder;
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
  Spread ratio[kContenders];  // ours / contender, per round
  double peak[kContenders] = {};
  double index_mib = 0;
  Spread cold_ms[kContenders];
  Spread cold_ratio[kContenders];
  double cold_left_resident = 0;  // the largest share of an input left in the cache
};

std::vector<SizeResult> g_results;
int g_rounds = 5;
int g_cold_rounds = 3;

// The cold rounds of one size, after the warm ones: the same rotation, each
// contender's inputs dropped from the page cache just before its timing.
void run_cold_rounds(const std::string& folder, SizeResult& r);

void BM_RebuildSideBySide(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // Short: the set's base name keeps at most 64 characters.
  const std::string folder = scratch() + "/" + std::to_string(count);
  {
    const std::vector<double> weights = random_weights(count);
    write_data_file(folder, weights);
    make_sqlite_table(folder + "/sqlite.db", weights);
  }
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
      ratios[c].push_back(t[kOurs] / t[c]);
    }
    state.SetIterationTime(t[kOurs] / 1000.0);
    ++round;
  }
  SizeResult r;
  r.records = count;
  for (int c = 0; c < kContenders; ++c) {
    r.ms[c] = spread_of(times[c]);
    r.ratio[c] = spread_of(ratios[c]);
    r.peak[c] = peak_mib(static_cast<Contender>(c), folder);
    state.counters[std::string(kNames[c]) + "_ms"] = r.ms[c].median;
    if (c != kOurs) state.counters[std::string("x_") + kNames[c]] = r.ratio[c].median;
  }
  run_cold_rounds(folder, r);
  std::error_code ignored;
  r.index_mib = static_cast<double>(std::filesystem::file_size(folder + "/racelog.idx", ignored)) / (1 << 20);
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

void print_tables() {
  if (g_results.empty()) return;
  std::printf("\nRebuild, %d rounds, median (range); ratios are ours / peer within each round\n\n", g_rounds);
  std::printf(
      "| records | RBLIFIL | / SQLite CREATE INDEX (FULL) | / LMDB bulk load (MDB_APPEND, one txn) "
      "| / floor (read, extract, sort, write, fdatasync) | µs per record | peak memory (SQLite) |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const SizeResult& r : g_results) {
    std::printf("| %s | %s (%s - %s) |", records_label(r.records).c_str(),
                ms_text(r.ms[kOurs].median).c_str(), ms_text(r.ms[kOurs].low).c_str(),
                ms_text(r.ms[kOurs].high).c_str());
    for (int c : {kSqlite, kLmdb, kFloor})
      std::printf(" %.2f (%.2f - %.2f) |", r.ratio[c].median, r.ratio[c].low, r.ratio[c].high);
    std::printf(" %.3f | %.1f MiB (%.1f) |\n", 1000 * r.ms[kOurs].median / r.records, r.peak[kOurs],
                r.peak[kSqlite]);
  }
  std::printf("\nTimes of every contender, median (range)\n\n| records |");
  for (const char* n : kNames) std::printf(" %s |", n);
  std::printf("\n|---|---|---|---|---|\n");
  for (const SizeResult& r : g_results) {
    std::printf("| %s |", records_label(r.records).c_str());
    for (int c = 0; c < kContenders; ++c)
      std::printf(" %s (%s - %s) |", ms_text(r.ms[c].median).c_str(), ms_text(r.ms[c].low).c_str(),
                  ms_text(r.ms[c].high).c_str());
    std::printf("\n");
  }
  std::printf(
      "\nGrowth: µs per record (median), and relative to the smallest size of 100k or more\n\n| records |");
  for (const char* n : kNames) std::printf(" %s |", n);
  std::printf("\n|---|---|---|---|---|\n");
  const SizeResult* reference = nullptr;
  for (const SizeResult& r : g_results)
    if (reference == nullptr && r.records >= 100000) reference = &r;
  for (const SizeResult& r : g_results) {
    std::printf("| %s |", records_label(r.records).c_str());
    for (int c = 0; c < kContenders; ++c) {
      const double us = 1000 * r.ms[c].median / r.records;
      if (reference != nullptr && r.records >= reference->records) {
        std::printf(" %.3f (%.2f×) |", us, us / (1000 * reference->ms[c].median / reference->records));
      } else {
        std::printf(" %.3f |", us);
      }
    }
    std::printf("\n");
  }
  std::printf("\nPeak memory added, MiB, each run alone in a fresh process\n\n| records | index file |");
  for (const char* n : kNames) std::printf(" %s |", n);
  std::printf(" ours - index file |\n|---|---|---|---|---|---|---|\n");
  for (const SizeResult& r : g_results) {
    std::printf("| %s | %.1f |", records_label(r.records).c_str(), r.index_mib);
    for (int c = 0; c < kContenders; ++c) std::printf(" %.1f |", r.peak[c]);
    std::printf(" %+.1f |\n", r.peak[kOurs] - r.index_mib);
  }
  std::fflush(stdout);
}

void run_cold_rounds(const std::string& folder, SizeResult& r) {
  if (g_cold_rounds == 0) return;
  std::vector<double> times[kContenders];
  std::vector<double> ratios[kContenders];
  g_cold = true;
  g_left_resident = 0;
  for (int round = 0; round < g_cold_rounds; ++round) {
    double t[kContenders];
    for (int i = 0; i < kContenders; ++i) {
      const int c = (round + i) % kContenders;
      t[c] = run(static_cast<Contender>(c), folder);
    }
    for (int c = 0; c < kContenders; ++c) {
      times[c].push_back(t[c]);
      ratios[c].push_back(t[kOurs] / t[c]);
    }
  }
  g_cold = false;
  for (int c = 0; c < kContenders; ++c) {
    r.cold_ms[c] = spread_of(times[c]);
    r.cold_ratio[c] = spread_of(ratios[c]);
  }
  r.cold_left_resident = g_left_resident;
}

// Cold rounds whose inputs stayed in the cache measured nothing cold: they
// are named, not given.
void print_cold_tables() {
  if (g_results.empty() || g_cold_rounds == 0) return;
  std::printf(
      "\nCold cache, %d rounds: each contender's input dropped from the page cache just before it runs; "
      "median (range), ratios ours / peer within each round\n\n",
      g_cold_rounds);
  std::printf(
      "| records | RBLIFIL | / SQLite | / LMDB | / floor | input left in the cache "
      "|\n|---|---|---|---|---|---|\n");
  for (const SizeResult& r : g_results) {
    if (r.cold_left_resident > 0.05) {
      std::printf(
          "| %s | not measured: %.0f%% of an input stayed in the page cache after the drop, so this "
          "machine gives no cold run | | | | %.0f%% |\n",
          records_label(r.records).c_str(), 100 * r.cold_left_resident, 100 * r.cold_left_resident);
      continue;
    }
    std::printf("| %s | %s (%s - %s) |", records_label(r.records).c_str(),
                ms_text(r.cold_ms[kOurs].median).c_str(), ms_text(r.cold_ms[kOurs].low).c_str(),
                ms_text(r.cold_ms[kOurs].high).c_str());
    for (int c : {kSqlite, kLmdb, kFloor})
      std::printf(" %.2f (%.2f - %.2f) |", r.cold_ratio[c].median, r.cold_ratio[c].low, r.cold_ratio[c].high);
    std::printf(" %.0f%% |\n", 100 * r.cold_left_resident);
  }
  std::printf("\nCold times of every contender, median (range)\n\n| records |");
  for (const char* n : kNames) std::printf(" %s |", n);
  std::printf("\n|---|---|---|---|---|\n");
  for (const SizeResult& r : g_results) {
    if (r.cold_left_resident > 0.05) continue;
    std::printf("| %s |", records_label(r.records).c_str());
    for (int c = 0; c < kContenders; ++c)
      std::printf(" %s (%s - %s) |", ms_text(r.cold_ms[c].median).c_str(), ms_text(r.cold_ms[c].low).c_str(),
                  ms_text(r.cold_ms[c].high).c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--peak-of") return print_peak(argv[2], argv[3]);
  if (const int status = bench_side_by_side::run(argc, argv, "rebuild_bench", "BM_RebuildSideBySide",
                                                 BM_RebuildSideBySide, {10000, 100000, 1000000}, g_rounds,
                                                 [](const std::string& a) {
                                                   if (a.rfind("--cold-rounds=", 0) != 0) return false;
                                                   g_cold_rounds = std::max(0, std::atoi(a.c_str() + 14));
                                                   return true;
                                                 });
      status != 0)
    return status;
  print_tables();
  print_cold_tables();
  remove_scratch();
  return 0;
}
