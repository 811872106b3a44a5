// ADDKEY of 100,000 keys of the worksheet's index (key length 12,
// duplicates, 512-byte nodes, 10 node buffers) in ascending and in random
// order: keys per second, tree height, index file size, and the heap
// allocations made per ADDKEY (the node pool is fixed, so there are none).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "records/base/console.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/posix_file_env.h"
#include "records/index/index_file.h"
#include "records/index/index_insert.h"
#include "records/index/index_search.h"
#include "records/index/index_tree.h"
#include "records/index/key_build.h"
#include "records/index/node_cache.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Every allocation of the program goes through here and is counted; the
// matching deletes free what malloc gave.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace racelog::records {
namespace {

constexpr int kKeys = 100000;
constexpr int kIndex = 1;
constexpr int32_t kRecordLength = 378;

enum class Order { kAscending, kRandom };

// The worksheet's keys: the first weight of a record, encoded by its index's
// key segment, and the record position.
std::vector<std::vector<uint8_t>> make_keys(Order order) {
  const FileSetDef set = racelog_file_set();
  const KeyRecipe recipe = key_recipe_of(set.indexes[0]);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> weight(-1000.0, 1000.0);
  std::vector<std::vector<uint8_t>> keys(kKeys, std::vector<uint8_t>(12));
  std::vector<uint8_t> record(kRecordLength, 0);
  for (int i = 0; i < kKeys; ++i) {
    const double w = order == Order::kAscending ? 0.25 * i : weight(rng);
    std::memcpy(record.data() + 1, &w, sizeof w);
    build_key_bytes(recipe, record, kRecordLength, kRecordLength * (i + 1), keys[i]);
  }
  return keys;
}

int tree_height(LayerState& layer) {
  IndexTree tree;
  if (!open_index_tree(layer, kIndex, tree).ok()) return -1;
  int height = 0;
  for (int32_t node = tree.index->header.root_node; node != 0;) {
    NodeBuffer* b = get_node(layer, *tree.index, node);
    if (b == nullptr) return -1;
    ++height;
    if (b->is_leaf() || move_cursor(layer, *b, 1) != 0) break;
    node = cursor_pointer(layer, *b);
  }
  return height;
}

void add_keys(benchmark::State& state, Order order, int split_mode) {
  const auto keys = make_keys(order);
  char dir_template[] = "/tmp/racelog-index-bench-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    state.SkipWithError("no scratch directory");
    return;
  }
  const std::string name = std::string(dir) + "/bench.idx";
  long allocations = 0;
  long setup_allocations = 0;
  int height = 0;
  double file_size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long setup_start = g_allocations.load();
    std::filesystem::remove(name);
    PosixFileEnv env;
    StdConsole console;
    LayerState layer(env, console);
    init_file_level(layer, 10, 9, 4);
    init_node_cache(layer, 10, 512);
    if (create_index_file(layer, kIndex, name, 12, 0, 1, 0, 2048, 0) != 0) {
      state.SkipWithError("cannot create the index file");
      break;
    }
    setup_allocations = g_allocations.load() - setup_start;
    state.ResumeTiming();
    const long before = g_allocations.load();
    for (int i = 0; i < kKeys; ++i) {
      if (ADDKEY(layer, kIndex, keys[i].data(), kRecordLength * (i + 1), split_mode) != 0) {
        state.SkipWithError("ADDKEY failed");
        break;
      }
    }
    allocations = g_allocations.load() - before;
    state.PauseTiming();
    height = tree_height(layer);
    close_file(layer, kIndex);
    release_node_cache(layer);
    release_file_level(layer);
    file_size = static_cast<double>(std::filesystem::file_size(name));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  state.counters["height"] = height;
  state.counters["file_bytes"] = file_size;
  state.counters["allocs_per_key"] = static_cast<double>(allocations) / kKeys;
  // The pool and slots are allocated at set-up: this shows the counter counts.
  state.counters["setup_allocs"] = static_cast<double>(setup_allocations);
  std::filesystem::remove_all(dir);
}

void BM_AddKeyAscending(benchmark::State& state) { add_keys(state, Order::kAscending, kSplitHalf); }
void BM_AddKeyRandom(benchmark::State& state) { add_keys(state, Order::kRandom, kSplitHalf); }
// Ascending keys with the split mode meant for them (the rebuild's sorted batches).
void BM_AddKeyAscendingSplit1(benchmark::State& state) {
  add_keys(state, Order::kAscending, kSplitAscending);
}

BENCHMARK(BM_AddKeyAscending)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AddKeyRandom)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AddKeyAscendingSplit1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace racelog::records

BENCHMARK_MAIN();
