// The cost of the whole check that a start makes of a set when it opens
// (records/store/open_or_recover.h): check_file_set over the worksheet's
// set of one record, and over sets of 10,000 and 100,000 records (the
// latter well past the size up to which a start checks the whole set),
// added in key order or (the second argument 1) in an order that scatters
// the keys over the data file, as random weights do. The
// sets are made once per size; each iteration checks the files as they are
// on disk (the page cache holds them).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/scratch_folders.h"
#include "records/base/console.h"
#include "records/check/file_set_check.h"
#include "records/file/posix_file_env.h"
#include "records/record/file_set_def.h"
#include "records/store/open_or_recover.h"
#include "records/store/record_store.h"

namespace racelog::records {
namespace {

class QuietConsole final : public Console {
 public:
  void write(std::string_view) override {}
  bool read_line(std::string&) override { return false; }
};

std::array<uint8_t, 378> weights_record(double first_weight) {
  std::array<uint8_t, 378> r{};
  for (int f = 0; f < kRacelogFactorCount; ++f) {
    const double w = f == 0 ? first_weight : 1.0;
    std::memcpy(&r[kRacelogWeightOffset + 8 * f], &w, 8);  // little-endian host
    std::snprintf(reinterpret_cast<char*>(&r[kRacelogNameOffset + kRacelogNameSize * f]), kRacelogNameSize,
                  "Factor %d", f);
  }
  return r;
}

void BM_full_check(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const bool scattered = state.range(1) != 0;
  // Removed also at an early exit or on Ctrl-C (scratch_folders.h).
  const std::string dir = bench_scratch::make("racelog-check-bench-");
  if (dir.empty()) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const std::string base = dir + "/racelog";
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  PosixFileEnv env;
  QuietConsole console;
  int64_t bytes = 0;
  {
    RecordStore store(env, console);
    bool ok = store.INTISAM(10, 6, 4) == 0 && store.CREIFIL(set) == 0;
    for (int i = 0; ok && i < records; ++i) {
      const int rank = scattered ? static_cast<int>((int64_t{i} * 7919) % records) : i;
      ok = store.ADDREC(0, weights_record(rank * 0.25).data()) == 0;
    }
    store.close_all_files();
    if (!ok) state.SkipWithError("the set cannot be made");
  }
  bytes = static_cast<int64_t>(std::filesystem::file_size(base + ".dat") +
                               std::filesystem::file_size(base + ".idx"));
  size_t problems = 0;
  for (auto _ : state) problems += check_file_set(env, set, "").size();
  state.counters["set_KiB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["checked_at_start"] = bytes <= kFullCheckBytes ? 1 : 0;
  state.counters["problems"] = static_cast<double>(problems);
  bench_scratch::remove(dir);
}

BENCHMARK(BM_full_check)
    ->Args({1, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace racelog::records

BENCHMARK_MAIN();
