// The rebuild's bulk load against the key-by-key load with ADDKEY: for each
// set of records, both rebuilds must leave the same index file, byte for
// byte (nodes, the 0xFF fill of reserved space, headers), say the same on
// the console and give the same result.

#include "records/index/index_bulk_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/base/mapped_memory.h"
#include "records/file/file_open.h"
#include "records/index/index_errors.h"
#include "records/index/index_file.h"
#include "records/index/index_insert.h"
#include "records/index/key_compare.h"
#include "records/rebuild/rebuild.h"
#include "records/record/record_layer.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records {
namespace {

using testing::data_file_image;
using testing::file_bytes;
using testing::racelog_record;
using testing::RacelogRecord;
using testing::write_file_bytes;

constexpr int kBatch = 887;  // keys per batch of this system's index

enum class Order { kAscending, kDescending, kRandom, kEqual, kSawtooth };

// Factor 0's name, padded with spaces: compressed indexes share its leading
// "Horse " and leave its trailing spaces off.
void put_name(RacelogRecord& r, long n) {
  std::string name = "Horse " + std::to_string(n);
  name.resize(20, ' ');
  std::memcpy(&r[kRacelogNameOffset], name.data(), 20);
}

std::vector<RacelogRecord> records_of(int count, Order order, int delete_every) {
  std::mt19937 random(11);
  std::uniform_int_distribution<long> any(-500000, 500000);
  std::vector<RacelogRecord> out;
  for (int i = 0; i < count; ++i) {
    long n = 0;
    switch (order) {
      case Order::kAscending:
        n = i;
        break;
      case Order::kDescending:
        n = -i;
        break;
      case Order::kRandom:
        n = any(random);
        break;
      case Order::kEqual:
        n = 2;
        break;
      case Order::kSawtooth:
        n = i % 300;
        break;
    }
    RacelogRecord r = racelog_record(static_cast<double>(n) * 0.5);
    put_name(r, n);
    if (delete_every > 0 && i % delete_every == delete_every - 1) r[0] = kDeleteMark;
    out.push_back(r);
  }
  return out;
}

// Index definitions: the worksheet's own, a unique one on the same weight,
// compressed ones on the name (lead and pad counts, with and without
// pointers in the leaves), and a set of two indexes in one file.
const KeySegmentDef kWeight[] = {{1, 8, 9}};
const KeySegmentDef kName[] = {{kRacelogNameOffset, 20, 0}};
const IndexDef kWorksheet[] = {{12, 0, 1, 0, 0, 1, kWeight, "weight"}};
const IndexDef kUniqueWeight[] = {{8, 0, 0, 0, 0, 1, kWeight, "unique weight"}};
const IndexDef kNameBoth[] = {{24, 12, 1, 0, 0, 1, kName, "name, lead and pad"}};
const IndexDef kUniqueNameLead[] = {{20, 4, 0, 0, 0, 1, kName, "unique name, lead"}};
// Uncompressed keys that the load compares other than as two words: longer
// than 16 bytes, and IEEE doubles (key type 3) as the record stores them.
const KeySegmentDef kWeightAsStored[] = {{1, 8, 0}};
const IndexDef kNamePlain[] = {{24, 0, 1, 0, 0, 1, kName, "name, uncompressed"}};
const IndexDef kDoubleKey[] = {{12, 3, 1, 0, 0, 1, kWeightAsStored, "weight as a double"}};
const IndexDef kTwo[] = {{12, 0, 1, 0, 0, 1, kWeight, "weight"}, {20, 12, 0, 0, 0, 1, kName, "name"}};

struct Indexes {
  const IndexDef* defs;
  int count;
};

struct Case {
  const char* what;
  int count;
  Order order;
  Indexes indexes;
  int delete_every = 0;
};

class RebuildBulkLoad : public ::testing::Test, protected testing::RecordFixture {
 protected:
  void SetUp() override { ASSERT_EQ(init(), 0); }

  struct Outcome {
    int result = -1;
    std::string said;
    std::vector<uint8_t> index;
    std::vector<std::string> problems;  // records a unique index rejected show here
  };

  Outcome rebuild(const std::vector<uint8_t>& data, IndexLoad load,
                  size_t kept_keys_budget = kKeptKeysBudget) {
    write_file_bytes(dat(), data);
    std::remove(idx().c_str());
    console.output.clear();
    Outcome out;
    out.result = RBLIFIL(layer_of(store), set, load, kept_keys_budget);
    out.said = console.output;
    out.index = file_bytes(idx());
    out.problems = problems();
    return out;
  }
};

TEST_F(RebuildBulkLoad, LeavesTheSameIndexFileAsKeyByKey) {
  const Indexes worksheet{kWorksheet, 1};
  const Case cases[] = {
      {"empty", 0, Order::kAscending, worksheet},
      {"one record", 1, Order::kAscending, worksheet},
      {"a full leaf", 40, Order::kRandom, worksheet},
      {"just over a leaf, ascending", 41, Order::kAscending, worksheet},
      {"just over a leaf, random", 41, Order::kRandom, worksheet},
      {"a full batch", kBatch, Order::kRandom, worksheet},
      {"just over a batch, ascending", kBatch + 1, Order::kAscending, worksheet},
      {"just over a batch, random", kBatch + 1, Order::kRandom, worksheet},
      {"several batches, ascending", 3 * kBatch + 5, Order::kAscending, worksheet},
      {"several batches, descending", 3 * kBatch + 5, Order::kDescending, worksheet},
      {"several batches, random", 3 * kBatch + 5, Order::kRandom, worksheet},
      {"several batches, ascending runs", 3 * kBatch + 5, Order::kSawtooth, worksheet},
      {"random with deleted slots", 2 * kBatch, Order::kRandom, worksheet, 7},
      {"random, three levels", 30000, Order::kRandom, worksheet},
      // More keys than one 1 MiB piece of the walk's kept keys holds.
      {"random, several pieces of kept keys", 150000, Order::kRandom, worksheet},
      {"all keys equal", 2 * kBatch + 3, Order::kEqual, worksheet},
      {"all keys equal, duplicates rejected", 2 * kBatch + 3, Order::kEqual, {kUniqueWeight, 1}},
      {"runs of equal keys, duplicates rejected", 3 * kBatch, Order::kSawtooth, {kUniqueWeight, 1}},
      {"long uncompressed keys, random", 3 * kBatch + 5, Order::kRandom, {kNamePlain, 1}},
      {"double keys, random", 3 * kBatch + 5, Order::kRandom, {kDoubleKey, 1}},
      {"compressed, random", 3 * kBatch + 5, Order::kRandom, {kNameBoth, 1}},
      {"compressed, ascending", 3 * kBatch + 5, Order::kAscending, {kNameBoth, 1}},
      {"compressed unique, runs of equal names", 3 * kBatch, Order::kSawtooth, {kUniqueNameLead, 1}},
      {"compressed unique, random", 4000, Order::kRandom, {kUniqueNameLead, 1}},
      {"two indexes in one file", 3 * kBatch + 5, Order::kRandom, {kTwo, 2}},
      {"two indexes, the second rejecting", 3 * kBatch, Order::kSawtooth, {kTwo, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set.indexes = c.indexes.defs;
    set.index_count = static_cast<int16_t>(c.indexes.count);
    const std::vector<uint8_t> data = data_file_image(records_of(c.count, c.order, c.delete_every));
    // ADDKEY for each key as the load reads it from the data file.
    const Outcome key_by_key = rebuild(data, IndexLoad::kKeyByKey, 0);
    ASSERT_EQ(key_by_key.result, 0);
    // The bulk load with the walk's keys kept, with no room to keep any (each
    // load reads the data file), and with room for some 100 of them (the
    // walk gives up keeping part-way).
    const struct {
      const char* keys;
      size_t budget;
    } ways[] = {{"kept", kKeptKeysBudget}, {"read again", 0}, {"given up part-way", 100 * 16}};
    for (const auto& way : ways) {
      SCOPED_TRACE(way.keys);
      const Outcome bulk = rebuild(data, IndexLoad::kBulk, way.budget);
      EXPECT_EQ(bulk.result, key_by_key.result);
      EXPECT_EQ(bulk.said, key_by_key.said);
      EXPECT_EQ(bulk.problems, key_by_key.problems);
      ASSERT_EQ(bulk.index.size(), key_by_key.index.size());
      const auto differ = std::mismatch(bulk.index.begin(), bulk.index.end(), key_by_key.index.begin());
      EXPECT_TRUE(differ.first == bulk.index.end())
          << "first difference at byte " << (differ.first - bulk.index.begin()) << " of "
          << bulk.index.size();
    }
  }
}

// Loads keys into a new unique index of 12-byte keys named name: through
// ADDKEY alone, or with the bulk load after ADDKEY has added the first
// by_addkey_first; position(i) and split_mode(i) are key i's. The result
// of each key, and the file.
using Key12 = std::array<uint8_t, 12>;
struct Loaded {
  std::vector<int> results;
  std::vector<uint8_t> file;
};
template <class Position, class SplitMode>
void load_unique(const std::string& name, const std::vector<Key12>& keys, bool bulk, size_t by_addkey_first,
                 Position position, SplitMode split_mode, Loaded& out) {
  PosixFileEnv env;
  testing::ScriptedConsole console;
  LayerState layer(env, console);
  ASSERT_EQ(INTISAM(layer, 10, 6, 4), 0);
  ASSERT_EQ(create_index_file(layer, 1, name, 12, 0, 0, 0, 2048, 0), 0);  // unique
  IndexBulkLoad load(layer, 1);
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool direct = !bulk || i < by_addkey_first;
    out.results.push_back(direct ? ADDKEY(layer, 1, keys[i].data(), position(i), split_mode(i))
                                 : load.add(keys[i].data(), position(i), split_mode(i)));
  }
  EXPECT_EQ(load.finish(), 0);
  ASSERT_EQ(close_file(layer, 1), 0);
  close_all_files(layer);
  out.file = file_bytes(name);
}

// Straight on an index file: keys given one by one to the bulk load give
// the results ADDKEY gives and the same file, also when the index already
// holds keys (then the load hands every key to ADDKEY), and for keys ADDKEY
// refuses (one already there, position 0).
TEST(IndexBulkLoad, SameResultsAndFileAsAddkey) {
  testing::ScratchDir dir;
  std::mt19937 random(3);
  std::vector<Key12> keys(3000);
  for (size_t i = 0; i < keys.size(); ++i) {
    for (auto& b : keys[i]) b = static_cast<uint8_t>(random() % 4);  // many shared leading bytes
    if (i % 5 == 4) keys[i] = keys[random() % i];                    // and keys met again
  }
  struct Case {
    const char* what;
    size_t by_addkey_first;  // keys ADDKEY adds before the load starts
  };
  for (const Case& c : {Case{"empty index", 0}, Case{"index holding keys", 50}}) {
    SCOPED_TRACE(c.what);
    Loaded loaded[2];
    for (int bulk = 0; bulk < 2; ++bulk) {
      const std::string name =
          dir.path(std::to_string(c.by_addkey_first) + "-" + std::to_string(bulk) + ".idx");
      load_unique(
          name, keys, bulk == 1, c.by_addkey_first,
          [](size_t i) { return i == 7 ? 0 : static_cast<int32_t>(378 * (i + 1)); },
          [&](size_t i) { return i < keys.size() / 2 ? kSplitAscending : kSplitHalf; }, loaded[bulk]);
    }
    const std::vector<int>& results0 = loaded[0].results;
    EXPECT_EQ(loaded[1].results, results0);
    EXPECT_NE(std::count(results0.begin(), results0.end(), 2), 0);  // equal keys met
    EXPECT_EQ(results0[7], 28);
    EXPECT_TRUE(loaded[1].file == loaded[0].file);
  }
}

// The MAX key, the high key of the rightmost leaf, after a run of ascending
// keys that ends in that leaf: the load takes it, as ADDKEY does, and
// refuses it the second time. Run lengths around a leaf's capacity put the
// last key before it in a leaf just split and in one that was not.
TEST(IndexBulkLoad, TheMaxKeyAtTheRightmostLeafAsAddkey) {
  testing::ScratchDir dir;
  Key12 max{};
  max_key(0, 12, max.data());
  for (int run : {1, 2, 3, 84, 85, 86, 169, 170, 171, 400}) {
    SCOPED_TRACE(run);
    std::vector<Key12> keys;
    for (int i = 0; i < run; ++i) {
      Key12 k{};
      put_i32(k.data() + 8, i);
      std::reverse(k.begin() + 8, k.end());  // most significant byte first
      keys.push_back(k);
    }
    keys.push_back(max);
    keys.push_back(max);
    Loaded loaded[2];
    for (int bulk = 0; bulk < 2; ++bulk) {
      const std::string name = dir.path(std::to_string(run) + "-max-" + std::to_string(bulk) + ".idx");
      load_unique(
          name, keys, bulk == 1, 0, [](size_t i) { return static_cast<int32_t>(378 * (i + 1)); },
          [](size_t) { return kSplitAscending; }, loaded[bulk]);
    }
    EXPECT_EQ(loaded[1].results, loaded[0].results);
    EXPECT_EQ(loaded[0].results[keys.size() - 2], 0);
    EXPECT_EQ(loaded[0].results[keys.size() - 1], index_error::kKeyExists);
    EXPECT_TRUE(loaded[1].file == loaded[0].file);
  }
}

// A root split that a descent begun earlier (expect) or the last descent
// kept for the next key has not seen: the even keys 2 .. 2 * fill fill the
// root leaf, key 1 splits it with six sevenths of its entries kept on the
// left, and the odd keys after it land in that left leaf until it splits
// again, now under the new root. A descent that still holds the path from
// the old root would climb from that leaf into no parent and grow the tree
// a second root. The fills around a leaf's capacity make one of them split
// exactly at key 1. Given one by one, with the descents of the next 8 keys
// run ahead (as the rebuild does) and of the next 31 (all the load keeps).
TEST(IndexBulkLoad, ARootSplitInsideTheLookAheadAsAddkey) {
  testing::ScratchDir dir;
  const auto key_of = [](int n) {
    Key12 k{};
    put_i32_be(k.data() + 8, n);
    return k;
  };
  for (int fill = 24; fill <= 32; ++fill) {
    std::vector<Key12> keys;
    for (int n = 1; n <= fill; ++n) keys.push_back(key_of(2 * n));
    for (int n = 0; n < 16; ++n) keys.push_back(key_of(2 * n + 1));
    for (size_t ahead : {size_t{0}, size_t{8}, size_t{31}}) {
      SCOPED_TRACE("fill " + std::to_string(fill) + ", " + std::to_string(ahead) + " ahead");
      std::vector<uint8_t> files[2];
      for (int bulk = 0; bulk < 2; ++bulk) {
        const std::string name = dir.path("ahead-" + std::to_string(bulk) + ".idx");
        std::remove(name.c_str());
        PosixFileEnv env;
        testing::ScriptedConsole console;
        LayerState layer(env, console);
        ASSERT_EQ(INTISAM(layer, 10, 6, 4), 0);
        ASSERT_EQ(create_index_file(layer, 1, name, 12, 0, 0, 0, 2048, 0), 0);
        IndexBulkLoad load(layer, 1);
        for (size_t i = 0; i < keys.size(); ++i) {
          const int32_t position = static_cast<int32_t>(378 * (i + 1));
          if (bulk == 0) {
            ASSERT_EQ(ADDKEY(layer, 1, keys[i].data(), position, kSplitAscending), 0) << i;
            continue;
          }
          // As the rebuild runs descents ahead, once there is a root to
          // begin them at.
          if (ahead > 0 && i == 1) {
            for (size_t j = 1; j <= ahead && j < keys.size(); ++j) load.expect(keys[j].data());
          }
          if (ahead > 0 && i >= 1 && i + ahead < keys.size()) load.expect(keys[i + ahead].data());
          ASSERT_EQ(load.add(keys[i].data(), position, kSplitAscending), 0) << i;
        }
        ASSERT_EQ(load.finish(), 0);
        ASSERT_EQ(close_file(layer, 1), 0);
        close_all_files(layer);
        files[bulk] = file_bytes(name);
      }
      EXPECT_TRUE(files[1] == files[0]);
    }
  }
}

// The worksheet's index (12-byte keys ending with the position, duplicates
// allowed) loaded from keys in the rebuild's sorted batches of 887, with
// its split modes: by ADDKEY, and by the bulk load with the descents of
// the next keys run ahead (expect), in step with the keys, out of step, or
// not at all. Two million keys in the optimised build (a tree far larger
// than the processor's caches); 300,000 under the
// sanitizers, which run the same paths many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kManyKeys = 300000;
#else
constexpr size_t kManyKeys = 2000000;
#endif

enum class Ahead { kNone, kInStep, kOutOfStep };

std::vector<uint8_t> load_worksheet_batches(const std::string& name, const std::vector<Key12>& keys,
                                            bool bulk, Ahead ahead, MemoryPool* pool = nullptr) {
  PosixFileEnv env;
  testing::ScriptedConsole console;
  LayerState layer(env, console);
  EXPECT_EQ(INTISAM(layer, 10, 6, 4), 0);
  std::remove(name.c_str());
  EXPECT_EQ(create_index_file(layer, 1, name, 12, 0, 1, 0, 2048, 0), 0);
  IndexBulkLoad load(layer, 1, pool);
  constexpr size_t kLookAhead = 8;
  Key12 largest{};
  for (size_t first = 0; first < keys.size(); first += kBatch) {
    std::vector<Key12> batch(keys.begin() + static_cast<long>(first),
                             keys.begin() + static_cast<long>(std::min(keys.size(), first + kBatch)));
    std::sort(batch.begin(), batch.end());
    const int split = first == 0 || largest <= batch.front() ? kSplitAscending : kSplitHalf;
    if (first == 0 || largest < batch.back()) largest = batch.back();
    const auto expect = [&](size_t i) {
      if (ahead == Ahead::kInStep) load.expect(batch[i].data());
      if (ahead == Ahead::kOutOfStep) load.expect(batch[(i * 7 + 3) % batch.size()].data());
    };
    for (size_t i = 0; i < kLookAhead && i < batch.size(); ++i) expect(i);
    for (size_t i = 0; i < batch.size(); ++i) {
      if (i + kLookAhead < batch.size()) expect(i + kLookAhead);
      const int32_t position = get_i32_be(batch[i].data() + 8);
      const int rc = bulk ? load.add(batch[i].data(), position, split)
                          : ADDKEY(layer, 1, batch[i].data(), position, split);
      if (rc != 0) {
        ADD_FAILURE() << "key " << first + i << ": " << rc;
        return {};
      }
    }
  }
  EXPECT_EQ(load.finish(), 0);
  EXPECT_EQ(close_file(layer, 1), 0);
  close_all_files(layer);
  return file_bytes(name);
}

TEST(IndexBulkLoad, MillionsOfKeysInBatchesGiveAddkeysFile) {
  testing::ScratchDir dir;
  std::mt19937_64 random(5);
  std::vector<Key12> keys(kManyKeys);
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint64_t weight = random();
    for (int b = 0; b < 8; ++b) keys[i][b] = static_cast<uint8_t>(weight >> (56 - 8 * b));
    put_i32_be(keys[i].data() + 8, static_cast<int32_t>(378 * (i + 1)));
  }
  const std::vector<uint8_t> by_addkey =
      load_worksheet_batches(dir.path("addkey.idx"), keys, false, Ahead::kNone);
  ASSERT_GT(by_addkey.size(), kManyKeys * 12);
  const struct {
    const char* what;
    Ahead ahead;
  } ways[] = {{"descents run ahead", Ahead::kInStep},
              {"out of step", Ahead::kOutOfStep},
              {"none ahead", Ahead::kNone}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    const std::vector<uint8_t> bulk = load_worksheet_batches(dir.path("bulk.idx"), keys, true, way.ahead);
    ASSERT_EQ(bulk.size(), by_addkey.size());
    const auto differ = std::mismatch(bulk.begin(), bulk.end(), by_addkey.begin());
    EXPECT_TRUE(differ.first == bulk.end())
        << "first difference at byte " << (differ.first - bulk.begin()) << " of " << bulk.size();
  }
}

// Memory lent by a pool (as the rebuild lends its loaded keys' pieces)
// still holds what its last user left there: the load must give every new
// node the zero bytes that a node taken afresh has.
TEST(IndexBulkLoad, NodesInLentMemoryStartZeroed) {
  testing::ScratchDir dir;
  std::mt19937_64 random(9);
  std::vector<Key12> keys(150000);
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint64_t weight = random();
    for (int b = 0; b < 8; ++b) keys[i][b] = static_cast<uint8_t>(weight >> (56 - 8 * b));
    put_i32_be(keys[i].data() + 8, static_cast<int32_t>(378 * (i + 1)));
  }
  MemoryPool pool;
  for (int i = 0; i < 3; ++i) {
    MappedMemory piece = MappedMemory::take(size_t{2} << 20, true);
    ASSERT_TRUE(piece);
    std::memset(piece.data(), 0xAB, piece.size());
    pool.give(std::move(piece));
  }
  const std::vector<uint8_t> by_addkey =
      load_worksheet_batches(dir.path("addkey.idx"), keys, false, Ahead::kNone);
  const std::vector<uint8_t> bulk =
      load_worksheet_batches(dir.path("bulk.idx"), keys, true, Ahead::kInStep, &pool);
  EXPECT_EQ(pool.size(), 1u);  // 150,000 keys take two pieces of nodes
  ASSERT_EQ(bulk.size(), by_addkey.size());
  EXPECT_TRUE(bulk == by_addkey);
}

}  // namespace
}  // namespace racelog::records
