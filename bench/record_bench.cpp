// The record operations as the worksheet uses them, each including the flush
// to disk that ends it, next to SQLite doing the same work: 378-byte rows
// with an index on the 8-byte key, one autocommit transaction per row with
// synchronous=FULL, and many rows in one transaction.
//
// Counters: flush_share is the part of the operations' time spent in the
// flush; allocs_per_op counts the heap allocations made inside the record
// operations (the layer's pools are fixed when the set opens, so it is 0).
//
// Durable saves side by side (BM_durable_*): in every iteration, one after
// the other, the layer's operation; its floor, which is the very writes the
// operation just made (same bytes, same positions, same files) and its
// flushes, replayed with bare pwrite and fdatasync on a copy of the set; and
// SQLite doing the same change in autocommit with synchronous=FULL, once in
// WAL mode and once in rollback-journal mode; the four take turns at going
// first. Counters give each one's median time per operation over rounds of
// 10 operations with its range, and the ratios of ours to the floor and to
// SQLite within each round (median and range).
//
// Files go to a scratch directory under $TMPDIR (default /tmp), which should
// be on a real disk for the flush figures to mean anything.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/scratch_folders.h"
#include "records/base/console.h"
#include "records/file/file_env_wrapper.h"
#include "records/file/posix_file_env.h"
#include "records/record/file_set_def.h"
#include "records/store/record_store.h"

// --- allocation counter ----------------------------------------------------

// The replacements pair malloc with free throughout; GCC cannot see that
// across its inlining of the sized forms.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace racelog::records {
namespace {

using Clock = std::chrono::steady_clock;

// The system's FileEnv, held ahead of the wrapper that forwards to it.
struct SystemEnv {
  PosixFileEnv system;
};

// A FileEnv that passes every call to the system's; the benchmark's envs
// override what they watch.
class ForwardingEnv : private SystemEnv, public FileEnvWrapper {
 public:
  ForwardingEnv() : FileEnvWrapper(system) {}
};

// A FileEnv that times the flushes it passes on.
class TimedFlushEnv final : public ForwardingEnv {
 public:
  SystemAnswer flush(int handle) override {
    const auto start = Clock::now();
    const SystemAnswer rc = target().flush(handle);
    flush_time += Clock::now() - start;
    return rc;
  }

  Clock::duration flush_time{};
};

class QuietConsole final : public Console {
 public:
  void write(std::string_view) override {}
  bool read_line(std::string&) override { return false; }
};

// A scratch folder, removed when it goes, and also at an early exit or on
// Ctrl-C (scratch_folders.h).
class ScratchDir {
 public:
  ScratchDir() : path_(bench_scratch::make("racelog-bench-")) {}
  ~ScratchDir() {
    if (!path_.empty()) bench_scratch::remove(path_);
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

constexpr int kRecordLength = 378;
using Record = std::array<uint8_t, kRecordLength>;

Record weights_record(double first_weight) {
  Record r{};
  for (int f = 0; f < kRacelogFactorCount; ++f) {
    const double w = f == 0 ? first_weight : 1.0;
    std::memcpy(&r[kRacelogWeightOffset + 8 * f], &w, 8);  // little-endian host
    std::snprintf(reinterpret_cast<char*>(&r[kRacelogNameOffset + kRacelogNameSize * f]), kRacelogNameSize,
                  "Factor %d", f);
  }
  return r;
}

// The worksheet's file set, created fresh in a scratch directory with
// `records` records already in it.
struct Store {
  explicit Store(int records) : base(dir.file("racelog")), set(racelog_file_set()) {
    set.base_name = base.c_str();
    ok = store.INTISAM(10, 6, 4) == 0 && store.CREIFIL(set) == 0;
    for (int i = 0; ok && i < records; ++i) {
      Record r = weights_record(i * 0.25);
      ok = store.ADDREC(0, r.data()) == 0;
    }
    env.flush_time = {};
  }

  ScratchDir dir;
  TimedFlushEnv env;
  QuietConsole console;
  RecordStore store{env, console};
  std::string base;
  FileSetDef set;
  bool ok = false;
};

// Runs op once per iteration, timing it and counting its allocations.
template <typename Op>
void run_ops(benchmark::State& state, Store& s, Op op) {
  if (!s.ok) {
    state.SkipWithError("cannot make the file set");
    return;
  }
  Clock::duration op_time{};
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    const auto start = Clock::now();
    const int rc = op();
    op_time += Clock::now() - start;
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    if (rc != 0) {
      state.SkipWithError(("record operation failed with code " + std::to_string(rc)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  const double total = std::chrono::duration<double>(op_time).count();
  state.counters["flush_share"] =
      total > 0 ? std::chrono::duration<double>(s.env.flush_time).count() / total : 0;
  state.counters["allocs_per_op"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_ADDREC(benchmark::State& state) {
  Store s(0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> weight(-100, 100);
  Record r{};
  run_ops(state, s, [&] {
    r = weights_record(weight(rng));
    return s.store.ADDREC(0, r.data());
  });
}

// The end of a worksheet run: the stored record read into a scratch buffer,
// then rewritten, with a new first weight (its key moves) or the same.
void rewrite(benchmark::State& state, bool key_changes) {
  Store s(1);
  Record scratch{};
  Record edited = weights_record(0);
  double w = 0;
  run_ops(state, s, [&]() -> int {
    if (int rc = s.store.FRSREC(0, scratch.data())) return rc;
    if (key_changes) w += 1;
    edited = weights_record(w);
    return s.store.RWTREC(0, edited.data());
  });
}
void BM_FRSREC_then_RWTREC_new_key(benchmark::State& state) { rewrite(state, true); }
void BM_FRSREC_then_RWTREC_same_key(benchmark::State& state) { rewrite(state, false); }

void BM_FRSREC(benchmark::State& state) {
  Store s(static_cast<int>(state.range(1)));
  Record r{};
  const int file = static_cast<int>(state.range(0));  // 0 data file order, 1 key order
  run_ops(state, s, [&] { return s.store.FRSREC(file, r.data()); });
}

// --- SQLite ------------------------------------------------------------------

struct Sqlite {
  explicit Sqlite(const char* synchronous) {
    ok = sqlite3_open(dir.file("weights.db").c_str(), &db) == SQLITE_OK &&
         exec(("PRAGMA synchronous=" + std::string(synchronous)).c_str()) &&
         exec("CREATE TABLE weights(k REAL, rec BLOB)") && exec("CREATE INDEX weights_k ON weights(k)") &&
         sqlite3_prepare_v2(db, "INSERT INTO weights VALUES(?, ?)", -1, &insert, nullptr) == SQLITE_OK;
  }
  ~Sqlite() {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool add(const Record& r) { return step_with(insert, r); }
  // Runs a statement whose parameters are the record's key and the record.
  static bool step_with(sqlite3_stmt* statement, const Record& r) {
    double k;
    std::memcpy(&k, &r[kRacelogWeightOffset], 8);
    sqlite3_bind_double(statement, 1, k);
    sqlite3_bind_blob(statement, 2, r.data(), kRecordLength, SQLITE_STATIC);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return done;
  }

  ScratchDir dir;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  bool ok = false;
};

void BM_SQLite_insert_autocommit_full(benchmark::State& state) {
  Sqlite db("FULL");
  if (!db.ok) return state.SkipWithError("cannot set up SQLite");
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> weight(-100, 100);
  for (auto _ : state) {
    if (!db.add(weights_record(weight(rng)))) return state.SkipWithError("insert failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SQLite_insert_one_transaction(benchmark::State& state) {
  Sqlite db("FULL");
  if (!db.ok) return state.SkipWithError("cannot set up SQLite");
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> weight(-100, 100);
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    db.exec("BEGIN");
    for (int i = 0; i < rows; ++i)
      if (!db.add(weights_record(weight(rng)))) return state.SkipWithError("insert failed");
    if (!db.exec("COMMIT")) return state.SkipWithError("commit failed");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

// --- durable saves beside their floor and SQLite --------------------------

// A FileEnv that passes everything to the system and, while recording,
// keeps every write (file, position, bytes) and every flush in order.
class RecordingEnv final : public ForwardingEnv {
 public:
  struct Step {
    int file;  // 0 the data file, 1 the index file
    int64_t position;
    size_t offset, size;  // into bytes
    bool flush;
  };

  RecordingEnv() {
    steps.reserve(64);
    bytes.reserve(1 << 16);
  }
  void start() {
    steps.clear();
    bytes.clear();
    recording_ = true;
  }
  void stop() { recording_ = false; }

  SystemAnswer open_existing(const char* name) override { return note(target().open_existing(name), name); }
  SystemAnswer create_exclusive(const char* name) override {
    return note(target().create_exclusive(name), name);
  }
  SystemAnswer write_at(int handle, int64_t offset, const void* buffer, size_t n) override {
    if (recording_) {
      const auto* p = static_cast<const uint8_t*>(buffer);
      steps.push_back({files_[handle], offset, bytes.size(), n, false});
      bytes.insert(bytes.end(), p, p + n);
    }
    return target().write_at(handle, offset, buffer, n);
  }
  SystemAnswer flush(int handle) override {
    if (recording_) steps.push_back({files_[handle], 0, 0, 0, true});
    return target().flush(handle);
  }

  std::vector<Step> steps;
  std::vector<uint8_t> bytes;

 private:
  SystemAnswer note(SystemAnswer handle, const char* name) {
    if (!handle.failed()) {
      const std::string n(name);
      files_[handle.handle()] = n.size() >= 4 && n.compare(n.size() - 4, 4, ".idx") == 0 ? 1 : 0;
    }
    return handle;
  }

  bool recording_ = false;
  std::map<int, int> files_;
};

// The set, its floor copy and the two SQLite databases, each holding
// `records` records to begin with.
struct DurableSide {
  explicit DurableSide(int records)
      : base(dir.file("racelog")), set(racelog_file_set()), wal("WAL"), rollback("DELETE") {
    set.base_name = base.c_str();
    ok = store.INTISAM(10, 6, 4) == 0 && store.CREIFIL(set) == 0;
    for (int i = 0; ok && i < records; ++i) {
      Record r = weights_record(i * 0.25);
      ok = store.ADDREC(0, r.data()) == 0 && wal.add(r) && rollback.add(r);
    }
    ok = ok && wal.ok && rollback.ok;
    // The floor's copy of the set as it is now.
    for (const char* ext : {".dat", ".idx"}) {
      std::error_code ec;
      std::filesystem::copy_file(base + ext, floor_dir.file("racelog") + ext, ec);
      floor_fd.push_back(::open((floor_dir.file("racelog") + ext).c_str(), O_RDWR | O_CLOEXEC));
      ok = ok && !ec && floor_fd.back() >= 0;
    }
  }
  ~DurableSide() {
    for (int fd : floor_fd) ::close(fd);
  }

  // The writes and flushes the last recorded operation made, on the copy.
  bool replay_floor() {
    for (const RecordingEnv::Step& st : env.steps) {
      const int fd = floor_fd[static_cast<size_t>(st.file)];
      if (st.flush) {
        if (::fdatasync(fd) != 0) return false;
      } else if (::pwrite(fd, env.bytes.data() + st.offset, st.size, st.position) !=
                 static_cast<ssize_t>(st.size)) {
        return false;
      }
    }
    return true;
  }

  ScratchDir dir, floor_dir;
  RecordingEnv env;
  QuietConsole console;
  RecordStore store{env, console};
  std::string base;
  FileSetDef set;
  std::vector<int> floor_fd;
  struct Db {
    explicit Db(const char* journal) : sqlite("FULL") {
      ok = sqlite.ok && sqlite.exec(("PRAGMA journal_mode=" + std::string(journal)).c_str()) &&
           sqlite3_prepare_v2(sqlite.db, "UPDATE weights SET k = ?, rec = ? WHERE rowid = 1", -1, &update,
                              nullptr) == SQLITE_OK;
    }
    ~Db() { sqlite3_finalize(update); }
    bool add(const Record& r) { return sqlite.add(r); }
    bool rewrite_first(const Record& r) { return Sqlite::step_with(update, r); }
    Sqlite sqlite;
    sqlite3_stmt* update = nullptr;
    bool ok = false;
  } wal, rollback;
  bool ok = false;
};

// Times one step; false when it failed.
template <typename Step>
bool timed(double& us, Step step) {
  const auto start = Clock::now();
  const bool done = step();
  us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  return done;
}

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Operations per round: each round's figure of a contender is the median of
// its operations in that round.
constexpr int kOpsPerRound = 10;

// Runs ours (recorded), its floor and both SQLite modes once per iteration,
// the four taking turns at going first (the order shifts by one each
// iteration), so that none always pays for what the one before it left to
// the file system's journal. The floor replays the writes of ours' latest
// operation (one made before the first iteration, so that it has one from
// the start). Every kOpsPerRound iterations close a round; the counters give
// the median over the rounds of each contender's per-round median, its range
// (_lo, _hi), and the ratios of ours to the others within each round
// (median, _lo, _hi).
template <typename Ours, typename Sql>
void durable_side_by_side(benchmark::State& state, DurableSide& side, Ours ours, Sql sql) {
  if (!side.ok) return state.SkipWithError("cannot set up the stores");
  enum { kOurs, kFloor, kWal, kRollback, kCount };
  const char* names[kCount] = {"ours", "floor", "sqlite_wal", "sqlite_rollback"};
  long n = 0;
  side.env.start();
  const bool first = ours(weights_record(-0.5)) == 0;
  side.env.stop();
  if (!first) return state.SkipWithError("record operation failed");
  std::vector<double> op_us[kCount];
  std::vector<double> round_us[kCount];
  std::vector<double> round_ratio[kCount];
  const auto close_round = [&] {
    double m[kCount];
    for (int c = 0; c < kCount; ++c) {
      m[c] = median_of(op_us[c]);
      round_us[c].push_back(m[c]);
      op_us[c].clear();
    }
    for (int c = 0; c < kCount; ++c) round_ratio[c].push_back(m[c] > 0 ? m[kOurs] / m[c] : 0);
  };
  for (auto _ : state) {
    const Record r = weights_record(static_cast<double>(n) + 0.5);
    for (int turn = 0; turn < kCount; ++turn) {
      const int c = static_cast<int>((turn + n) % kCount);
      double us = 0;
      bool done = true;
      switch (c) {
        case kOurs:
          side.env.start();
          done = timed(us, [&] { return ours(r) == 0; });
          side.env.stop();
          break;
        case kFloor:
          done = timed(us, [&] { return side.replay_floor(); });
          break;
        case kWal:
          done = timed(us, [&] { return sql(side.wal, r); });
          break;
        default:
          done = timed(us, [&] { return sql(side.rollback, r); });
          break;
      }
      if (!done) return state.SkipWithError((std::string(names[c]) + " failed").c_str());
      op_us[c].push_back(us);
    }
    if (++n % kOpsPerRound == 0) close_round();
  }
  if (round_us[kOurs].empty() && !op_us[kOurs].empty()) close_round();
  for (int c = 0; c < kCount; ++c) {
    const std::vector<double>& v = round_us[c];
    if (v.empty()) continue;
    const std::string name = names[c];
    state.counters[name + "_us"] = median_of(v);
    state.counters[name + "_lo"] = *std::min_element(v.begin(), v.end());
    state.counters[name + "_hi"] = *std::max_element(v.begin(), v.end());
    if (c == kOurs) continue;
    const std::vector<double>& q = round_ratio[c];
    const std::string ratio = "ours_per_" + std::string(c == kFloor ? "floor"
                                                        : c == kWal ? "wal"
                                                                    : "rollback");
    state.counters[ratio] = median_of(q);
    state.counters[ratio + "_lo"] = *std::min_element(q.begin(), q.end());
    state.counters[ratio + "_hi"] = *std::max_element(q.begin(), q.end());
  }
  state.counters["rounds"] = static_cast<double>(round_us[kOurs].size());
  state.counters["writes_per_op"] = static_cast<double>(
      std::count_if(side.env.steps.begin(), side.env.steps.end(), [](const auto& st) { return !st.flush; }));
  state.counters["flushes_per_op"] = static_cast<double>(
      std::count_if(side.env.steps.begin(), side.env.steps.end(), [](const auto& st) { return st.flush; }));
}

void BM_durable_ADDREC(benchmark::State& state) {
  DurableSide side(0);
  durable_side_by_side(
      state, side,
      [&](const Record& r) {
        Record copy = r;
        return side.store.ADDREC(0, copy.data());
      },
      [](DurableSide::Db& db, const Record& r) { return db.add(r); });
}

// The worksheet's save of a changed first weight: the stored record read,
// then rewritten with its key moved.
void BM_durable_RWTREC_new_key(benchmark::State& state) {
  DurableSide side(1);
  Record scratch{};
  durable_side_by_side(
      state, side,
      [&](const Record& r) -> int {
        if (int rc = side.store.FRSREC(0, scratch.data())) return rc;
        return side.store.RWTREC(0, r.data());
      },
      [](DurableSide::Db& db, const Record& r) { return db.rewrite_first(r); });
}

// Wall-clock time throughout: the flush waits for the disk, not the CPU.
BENCHMARK(BM_durable_ADDREC)->MinTime(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_durable_RWTREC_new_key)->MinTime(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ADDREC)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FRSREC_then_RWTREC_new_key)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FRSREC_then_RWTREC_same_key)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FRSREC)
    ->ArgNames({"by_key", "records"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->MinTime(0.2)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLite_insert_autocommit_full)->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLite_insert_one_transaction)
    ->Arg(1000)
    ->MinTime(0.5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace racelog::records

BENCHMARK_MAIN();
