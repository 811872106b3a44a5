// ADDKEY and remove_key against an ordered model, for every key type, both
// kinds of index, both split modes, ascending and random order, small nodes
// (deep trees) and few buffers (constant eviction). After every batch the
// tree is walked straight from the file, the set checker runs, and the
// lookups are compared with the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "records/index/index_errors.h"
#include "records/index/index_insert.h"
#include "records/index/index_read.h"
#include "records/index/key_compare.h"
#include "records/support/index_fixture.h"
#include "records/support/index_walk.h"

namespace racelog::records {
namespace {

using testing::IndexFixture;
using testing::TreeWalk;
using testing::walk_index;
using Bytes = std::vector<uint8_t>;

struct ModelCase {
  int key_type;
  bool duplicates;
  int node_sectors;
  int buffers;
  int split_mode;
  bool ascending;
};

std::string case_name(const ModelCase& c) {
  return "type " + std::to_string(c.key_type) + (c.duplicates ? " duplicates" : " unique") + " sectors " +
         std::to_string(c.node_sectors) + " buffers " + std::to_string(c.buffers) + " split " +
         std::to_string(c.split_mode) + (c.ascending ? " ascending" : " random");
}

// Values that share prefixes, end in spaces and hold bytes below and above
// the space, so that both compressions and their invariants get exercised.
Bytes random_value(std::mt19937& rng, int key_type, int length) {
  static const uint8_t alphabet[] = {0x00, 0x01, ' ', ' ', 'A', 'B', 'C', 0x7F, 0xFF};
  const auto pick = [&] { return alphabet[rng() % sizeof alphabet]; };
  Bytes v(static_cast<size_t>(length));
  for (auto& b : v) b = pick();
  switch (key_type & ~0x10) {
    case 2: {
      const float f = static_cast<float>(static_cast<int>(rng() % 201) - 100) / 8.0f;
      std::memcpy(v.data(), &f, 4);       // the host is little-endian, as the keys are
      if (rng() % 16 == 0) v[3] ^= 0x80;  // -0.0 and the like
      break;
    }
    case 3: {
      const double d = static_cast<double>(static_cast<int>(rng() % 401) - 200) / 16.0;
      std::memcpy(v.data(), &d, 8);
      if (rng() % 16 == 0) v[7] ^= 0x80;
      break;
    }
    default: {
      // A shared head, then trailing spaces now and then.
      const size_t head = rng() % (v.size() + 1);
      for (size_t i = 0; i < head; ++i) v[i] = static_cast<uint8_t>('K' + (i % 3));
      if (rng() % 3 == 0) {
        const size_t spaces = rng() % (v.size() + 1);
        std::fill(v.end() - static_cast<long>(spaces), v.end(), ' ');
      }
    }
  }
  return v;
}

void PrintTo(const ModelCase& c, std::ostream* os) { *os << case_name(c); }

class IndexModel {
 public:
  IndexModel(const ModelCase& c, int key_length)
      : c_(c), fx_(c.buffers, c.node_sectors), less_{key_length, c.key_type}, keys_(less_) {}

  IndexFixture& fx() { return fx_; }

  void add(const Bytes& value) {
    int32_t position = 0;
    const int rc = fx_.add(value, c_.split_mode, position);
    const bool present = !fx_.duplicates && keys_.count(value) != 0;
    if (present) {
      ASSERT_EQ(rc, index_error::kKeyExists);
      return;
    }
    ASSERT_EQ(rc, 0) << "ADDKEY";
    keys_.emplace(fx_.full_key(value, position), Entry{value, position});
  }

  void remove_nth(size_t n) {
    auto it = keys_.begin();
    std::advance(it, static_cast<long>(n));
    ASSERT_EQ(fx_.remove(it->second.value, it->second.position), 0) << "remove_key";
    keys_.erase(it);
  }

  size_t size() const { return keys_.size(); }

  // The tree as the file holds it, the set checker, and the lookups.
  void verify(std::mt19937& rng, int batch) {
    SCOPED_TRACE("after batch " + std::to_string(batch));
    const TreeWalk walk = walk_index(fx_.index_image());
    ASSERT_TRUE(walk.problems.empty()) << testing::problem_text(walk);
    std::vector<Bytes> expected;
    std::vector<int32_t> positions;
    for (const auto& [key, entry] : keys_) {
      expected.push_back(key);
      positions.push_back(entry.position);
    }
    ASSERT_EQ(walk.keys, expected);
    ASSERT_EQ(walk.positions, positions);
    height_ = walk.height;
    const std::vector<std::string> problems = fx_.check();
    ASSERT_TRUE(problems.empty()) << problems.front();

    const size_t kl = static_cast<size_t>(fx_.key_length);
    Bytes out(kl, 0xAA);
    const int32_t first = first_key(fx_.layer, IndexFixture::kIndex, out.data());
    if (keys_.empty()) {
      EXPECT_EQ(first, 0);
      EXPECT_EQ(out[0], 0);
    } else {
      EXPECT_EQ(first, keys_.begin()->second.position);
      EXPECT_EQ(out, keys_.begin()->first);
    }

    // Present keys, and probes that may or may not be present.
    for (int i = 0; i < 40 && !keys_.empty(); ++i) {
      auto it = keys_.begin();
      std::advance(it, static_cast<long>(rng() % keys_.size()));
      EXPECT_EQ(find_key(fx_.layer, IndexFixture::kIndex, it->first.data(), FindMode::kEqual, nullptr),
                it->second.position);
    }
    for (int i = 0; i < 40; ++i) {
      Bytes probe = fx_.full_key(random_value(rng, c_.key_type, fx_.value_length()),
                                 static_cast<int32_t>(rng() % 4096));
      const auto at = keys_.lower_bound(probe);
      const bool equal = at != keys_.end() && at->first == probe;
      EXPECT_EQ(find_key(fx_.layer, IndexFixture::kIndex, probe.data(), FindMode::kEqual, nullptr),
                equal ? at->second.position : 0);
      std::fill(out.begin(), out.end(), 0xAA);
      const int32_t found =
          find_key(fx_.layer, IndexFixture::kIndex, probe.data(), FindMode::kAtOrAfter, out.data());
      if (at == keys_.end()) {
        EXPECT_EQ(found, 0);
        EXPECT_EQ(out[0], 0);
      } else {
        EXPECT_EQ(found, at->second.position);
        EXPECT_EQ(out, at->first);
      }
    }
    EXPECT_EQ(fx_.layer.file_error_code, 0);
  }

  int height() const { return height_; }

 private:
  struct Less {
    int key_length;
    int key_type;
    bool operator()(const Bytes& a, const Bytes& b) const {
      return compare_key_bytes(a.data(), b.data(), key_length, key_type) < 0;
    }
  };
  struct Entry {
    Bytes value;
    int32_t position;
  };
  ModelCase c_;
  IndexFixture fx_;
  Less less_;
  std::map<Bytes, Entry, Less> keys_;
  int height_ = 0;
};

class IndexModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(IndexModelTest, AgreesWithAnOrderedSet) {
  const ModelCase c = GetParam();
  SCOPED_TRACE(case_name(c));
  // 10 value bytes: room for a double and spaces; suffix for duplicates.
  const int key_length = c.duplicates ? 14 : 10;
  IndexModel model(c, key_length);
  ASSERT_EQ(model.fx().create_set(key_length, c.key_type, c.duplicates), 0);
  std::mt19937 rng(1234u + static_cast<unsigned>(c.key_type * 16 + c.split_mode * 4) +
                   (c.duplicates ? 2u : 0u) + (c.ascending ? 1u : 0u));

  constexpr int kBatches = 6;
  constexpr int kAddsPerBatch = 350;
  std::vector<Bytes> values;
  for (int i = 0; i < kBatches * kAddsPerBatch; ++i)
    values.push_back(random_value(rng, c.key_type, model.fx().value_length()));
  if (c.ascending) {
    std::sort(values.begin(), values.end(), [&](const Bytes& a, const Bytes& b) {
      return compare_key_bytes(a.data(), b.data(), static_cast<int>(a.size()), c.key_type) < 0;
    });
  }

  size_t next = 0;
  int max_height = 0;
  for (int batch = 1; batch <= kBatches; ++batch) {
    for (int i = 0; i < kAddsPerBatch; ++i) ASSERT_NO_FATAL_FAILURE(model.add(values[next++]));
    // Scattered removals, and every other batch a run that empties leaves.
    for (int i = 0; i < 60 && model.size() > 0; ++i)
      ASSERT_NO_FATAL_FAILURE(model.remove_nth(rng() % model.size()));
    if (batch % 2 == 0) {
      const size_t from = model.size() / 3;
      for (int i = 0; i < 80 && from < model.size(); ++i) ASSERT_NO_FATAL_FAILURE(model.remove_nth(from));
    }
    ASSERT_NO_FATAL_FAILURE(model.verify(rng, batch));
    max_height = std::max(max_height, model.height());
  }
  if (c.node_sectors == 1) {
    EXPECT_GE(max_height, 3);
  }

  // Empty the whole index: every leaf stays, empty; then it fills again.
  while (model.size() > 0) ASSERT_NO_FATAL_FAILURE(model.remove_nth(rng() % model.size()));
  ASSERT_NO_FATAL_FAILURE(model.verify(rng, kBatches + 1));
  for (int i = 0; i < 200; ++i)
    ASSERT_NO_FATAL_FAILURE(model.add(random_value(rng, c.key_type, model.fx().value_length())));
  ASSERT_NO_FATAL_FAILURE(model.verify(rng, kBatches + 2));

  // The same answers after the files are closed and opened again.
  ASSERT_EQ(model.fx().reopen(), 0);
  ASSERT_NO_FATAL_FAILURE(model.verify(rng, kBatches + 3));
}

std::vector<ModelCase> model_cases() {
  std::vector<ModelCase> cases;
  int n = 0;
  for (const int type : {0, 4, 8, 12, 1, 2, 3}) {
    for (const bool duplicates : {true, false}) {
      for (const int split : {0, 1}) {
        for (const bool ascending : {true, false}) {
          // Small nodes for most cases, so that trees get deep; a few with
          // the system's node size. The minimum of 3 buffers now and then.
          const int sectors = (n % 4 == 3) ? 4 : 1;
          const int buffers = (n % 3 == 0) ? 3 : 10;
          cases.push_back({type, duplicates, sectors, buffers, split, ascending});
          ++n;
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllKeyTypes, IndexModelTest, ::testing::ValuesIn(model_cases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           std::string name = case_name(info.param);
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace racelog::records
