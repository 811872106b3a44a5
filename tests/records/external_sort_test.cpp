#include "records/check/external_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/file/posix_file_env.h"

namespace racelog::records {
namespace {

struct Item {
  int32_t position;
  uint32_t serial;  // the order added
  bool operator==(const Item&) const = default;
};

// Adds the items with the serial as the rest, and gives back what the
// sorter returns.
std::vector<Item> sorted_by(PositionSorter& sorter, const std::vector<Item>& items) {
  for (const Item& item : items) {
    uint8_t rest[8];
    put_u32(rest, item.serial);
    put_u32(rest + 4, ~item.serial);
    sorter.add(item.position, rest);
  }
  std::vector<Item> out;
  if (!sorter.finish()) return out;
  for (const uint8_t* p; (p = sorter.next()) != nullptr;) {
    EXPECT_EQ(get_u32(p + 8), ~get_u32(p + 4)) << "the rest of an item came back changed";
    out.push_back({PositionSorter::position_of(p), get_u32(p + 4)});
  }
  return out;
}

// In memory, in a few runs on disk, and in more runs than are merged at
// once: the items come back by position, those of one position in the
// order added, whatever the positions (negative ones among them).
TEST(PositionSorter, GivesItemsByPositionInTheOrderAddedWhateverTheBudget) {
  const struct {
    const char* name;
    size_t items;
    size_t budget;
    int32_t spread;  // positions drawn from -spread .. spread
  } cases[] = {
      {"nothing", 0, 1 << 20, 10},
      {"one", 1, 1 << 20, 10},
      {"in memory, many equal", 5000, 1 << 20, 20},
      {"in memory, radix sorted", 100000, 16 << 20, INT32_MAX},
      {"three runs", 3000, 1000 * 28, 1000},
      {"runs of two", 301, 1, 50},
      {"more runs than merge at once", 20000, 100 * 28, INT32_MAX},
  };
  PosixFileEnv env;
  for (const auto& c : cases) {
    std::mt19937 rng(static_cast<unsigned>(c.items));
    std::uniform_int_distribution<int32_t> any(-c.spread, c.spread);
    std::vector<Item> items;
    for (size_t i = 0; i < c.items; ++i) items.push_back({any(rng), static_cast<uint32_t>(i)});
    PositionSorter sorter(env, 12, c.budget);
    const std::vector<Item> got = sorted_by(sorter, items);
    EXPECT_EQ(sorter.failure(), "") << c.name;
    std::vector<Item> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Item& a, const Item& b) { return a.position < b.position; });
    EXPECT_EQ(got, expected) << c.name;
  }
}

// A scratch file that cannot be made is said, with the folder and the
// system's reason, and no item is given back as if all were there.
TEST(PositionSorter, AScratchFileThatCannotBeMadeIsSaid) {
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TMPDIR", "/nonexistent-racelog-folder", 1);
  PosixFileEnv env;
  PositionSorter sorter(env, 12, 1);
  std::vector<Item> items;
  for (uint32_t i = 0; i < 10; ++i) items.push_back({static_cast<int32_t>(10 - i), i});
  const std::vector<Item> got = sorted_by(sorter, items);
  if (before != nullptr)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_TRUE(got.empty());
  EXPECT_NE(sorter.failure().find(
                "/nonexistent-racelog-folder: a scratch file for the check cannot be made: No such file"),
            std::string::npos)
      << sorter.failure();
}

}  // namespace
}  // namespace racelog::records
