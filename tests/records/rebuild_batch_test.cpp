// The batch sort of the rebuild puts every batch in key order, whatever the
// arrival order, with equal keys among them, and keeps positions with keys.

#include "records/rebuild/rebuild_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/index/key_compare.h"
#include "records/support/layer_fixture.h"

namespace racelog::records {
namespace {

enum class Order { Ascending, Descending, Random, AllEqual, FewValues, Organ };

// Key i of a batch of n in the given order, as a 4-byte big-endian number
// followed by the index (so keys of type 0 compare as the number); type 3
// keys hold the number as a little-endian double instead.
std::vector<uint8_t> make_key(Order order, int i, int n, int key_type, std::mt19937& random) {
  int32_t v = 0;
  switch (order) {
    case Order::Ascending:
      v = i;
      break;
    case Order::Descending:
      v = n - i;
      break;
    case Order::Random:
      v = static_cast<int32_t>(random() % 100000) - 50000;
      break;
    case Order::AllEqual:
      v = 7;
      break;
    case Order::FewValues:
      v = static_cast<int32_t>(random() % 3);
      break;
    case Order::Organ:
      v = i < n / 2 ? i : n - i;
      break;
  }
  std::vector<uint8_t> key(12, 0);
  if (key_type == 3) {
    const double d = v;
    std::memcpy(key.data(), &d, 8);  // little-endian IEEE on this machine
  } else {
    put_i32_be(key.data(), v ^ INT32_MIN);  // sign flipped: unsigned order is numeric
  }
  return key;
}

TEST(RebuildBatch, SortsEveryOrderAndSize) {
  PosixFileEnv env;
  testing::ScriptedConsole console;
  LayerState layer(env, console);
  std::vector<uint8_t> area(kBatchAreaSize);
  std::mt19937 random(11);
  const Order orders[] = {Order::Ascending, Order::Descending, Order::Random,
                          Order::AllEqual,  Order::FewValues,  Order::Organ};
  for (int key_type : {0, 3}) {
    for (Order order : orders) {
      for (int n : {1, 2, 3, 4, 5, 6, 7, 10, 33, 100, 887}) {
        SCOPED_TRACE("type " + std::to_string(key_type) + " order " +
                     std::to_string(static_cast<int>(order)) + " n " + std::to_string(n));
        RebuildBatch batch(area, 12, key_type);
        ASSERT_EQ(batch.capacity(), 887);
        std::vector<std::vector<uint8_t>> keys;
        for (int i = 0; i < n; ++i) {
          keys.push_back(make_key(order, i, n, key_type, random));
          batch.add(1000 + i, keys.back().data());
        }
        batch.sort(layer);
        std::vector<bool> seen(n, false);
        for (int i = 0; i < n; ++i) {
          const int e = batch.element_at(i);
          ASSERT_GE(e, 0);
          ASSERT_LT(e, n);
          EXPECT_FALSE(seen[e]);
          seen[e] = true;
          EXPECT_EQ(batch.position_of(e), 1000 + e);
          EXPECT_EQ(0, std::memcmp(batch.key_of(e), keys[e].data(), 12));
          if (i > 0) {
            EXPECT_LE(compare_key_bytes(batch.key_of(batch.element_at(i - 1)), batch.key_of(e), 12, key_type),
                      0)
                << "place " << i;
          }
        }
      }
    }
  }
}

// Keys that differ (here in their last four bytes, as the position suffix
// of a duplicates index makes them) have one order: the general sort finds
// the very permutation of the batch sort.
TEST(RebuildBatch, DistinctKeysSortToTheSamePermutation) {
  PosixFileEnv env;
  testing::ScriptedConsole console;
  LayerState layer(env, console);
  std::vector<uint8_t> area_a(kBatchAreaSize);
  std::vector<uint8_t> area_b(kBatchAreaSize);
  std::mt19937 random(5);
  const Order orders[] = {Order::Ascending, Order::Descending, Order::Random,
                          Order::AllEqual,  Order::FewValues,  Order::Organ};
  for (int key_type : {0, 3}) {
    for (Order order : orders) {
      for (int n : {1, 2, 3, 7, 100, 887}) {
        SCOPED_TRACE("type " + std::to_string(key_type) + " order " +
                     std::to_string(static_cast<int>(order)) + " n " + std::to_string(n));
        RebuildBatch a(area_a, 12, key_type);
        RebuildBatch b(area_b, 12, key_type);
        for (int i = 0; i < n; ++i) {
          std::vector<uint8_t> key = make_key(order, i, n, key_type, random);
          put_i32_be(key.data() + 8, static_cast<int32_t>(random() % 1000000) * 1000 + i);
          a.add(1000 + i, key.data());
          b.add(1000 + i, key.data());
        }
        a.sort(layer);
        b.sort_distinct(layer);
        for (int i = 0; i < n; ++i) ASSERT_EQ(b.element_at(i), a.element_at(i)) << "place " << i;
      }
    }
  }
}

TEST(RebuildBatch, CapacityFollowsKeyLength) {
  struct Case {
    int key_length, capacity;
  };
  for (const Case c : {Case{12, 887}, Case{8, 1141}, Case{64, 227}, Case{1, 2284}}) {
    EXPECT_EQ(RebuildBatch::capacity_for(c.key_length), c.capacity) << c.key_length;
  }
}

}  // namespace
}  // namespace racelog::records
