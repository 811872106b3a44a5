/*
 * Checks the byte layout of index nodes: the fixed header, the entries and the figures for how
 * many fit. Entries form a chain, since a compressed one leaves out bytes it shares with the entry
 * before it; a writer therefore calls expand_entry on each entry before encode_entry makes the
 * next. EntryReader walks the same chain from the first entry and reports through fault() whether
 * damage stopped it. Exact bytes are checked first, then random round trips, then damaged and
 * arbitrary input.
 */
#include "records/index/node_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "records/index/index_node.h"
#include "records/index/key_compare.h"

namespace racelog::records {
namespace {

using Bytes = std::vector<uint8_t>;

// Multi-byte fields are stored low byte first at offsets 0, 4, 8 and 10, the two single bytes at
// 12 and 13. The differing bytes of 0x01020304 would expose a swapped order, and -2 shows that a
// sibling keeps its sign.
TEST(NodeHeader, FieldsAtTheirOffsets) {
  const NodeHeader h{.right_sibling = 0x01020304,
                     .left_sibling = -2,
                     .key_count = 0x0506,
                     .bytes_used = 0xFFEE,
                     .leaf = 1,
                     .member = 7};
  uint8_t bytes[kNodeHeaderSize];
  h.encode_to(bytes);
  const Bytes expected = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x06, 0x05, 0xEE, 0xFF, 0x01, 0x07};
  EXPECT_EQ(Bytes(bytes, bytes + kNodeHeaderSize), expected);
  const NodeHeader d = NodeHeader::decode_from(bytes);
  EXPECT_EQ(d.right_sibling, h.right_sibling);
  EXPECT_EQ(d.left_sibling, h.left_sibling);
  EXPECT_EQ(d.key_count, h.key_count);
  EXPECT_EQ(d.bytes_used, h.bytes_used);
  EXPECT_EQ(d.leaf, h.leaf);
  EXPECT_EQ(d.member, h.member);

  NodeImage image(512);
  // The buffer exceeds the node by one entry of the largest size, so capacity() must not be taken
  // for the node size.
  EXPECT_EQ(image.capacity(), 512 + kLargestEntrySize);
  image.set_header(h);
  EXPECT_EQ(Bytes(image.data(), image.data() + kNodeHeaderSize), expected);
}

TEST(IndexCapacity, Figures) {
  struct Case {
    int node_size, key_length, key_type;
    bool duplicates;
    IndexCapacity expected;
  };
  // node_room is the node less its 14 header bytes: 512 - 14 = 498. The capacities divide that
  // room, not leaf_room, by the full entry length and round down: 498 / 12 = 41 for bare keys, 498
  // / 16 = 31 with a four-byte pointer. Type 12 adds two count bytes, so the third row has 114 /
  // 14 = 8 and 114 / 18 = 6.
  const Case cases[] = {
      // The worksheet's index: a leaf holds 40 entries, its high key at 480.
      {512, 12, 0, true, {.node_room = 498, .leaf_room = 480, .leaf_capacity = 41, .branch_capacity = 31}},
      {512, 12, 0, false, {.node_room = 498, .leaf_room = 484, .leaf_capacity = 31, .branch_capacity = 31}},
      {128, 12, 12, true, {.node_room = 114, .leaf_room = 98, .leaf_capacity = 8, .branch_capacity = 6}},
      {128, 6, 4, false, {.node_room = 114, .leaf_room = 103, .leaf_capacity = 10, .branch_capacity = 10}},
  };
  for (const Case& c : cases) {
    const IndexCapacity got = index_capacity(c.node_size, c.key_length, c.key_type, c.duplicates);
    EXPECT_EQ(got.node_room, c.expected.node_room) << c.node_size << "/" << c.key_length;
    EXPECT_EQ(got.leaf_room, c.expected.leaf_room) << c.node_size << "/" << c.key_length;
    EXPECT_EQ(got.leaf_capacity, c.expected.leaf_capacity) << c.node_size << "/" << c.key_length;
    EXPECT_EQ(got.branch_capacity, c.expected.branch_capacity) << c.node_size << "/" << c.key_length;
    EXPECT_TRUE(leaf_high_key_fits(c.node_size, got.leaf_room, c.key_length));
  }
  // The node header counts as well: 14 + 490 + 12 = 516 exceeds 512.
  EXPECT_FALSE(leaf_high_key_fits(512, 490, 12));
  EXPECT_EQ(header_area_size(512, 0), 512);
  EXPECT_EQ(header_area_size(128, 1), 128);
  EXPECT_EQ(header_area_size(128, 2), 256);
  EXPECT_EQ(header_area_size(512, 8), 1024);
}

// An entry here is the pointer, low byte first, the lead count, the pad count, then the key bytes
// left over. k1 shares nothing and drops two spaces: 4 + 2 + 4 = 10 bytes. k2 shares 0x41 0x42 and
// drops two spaces, which leaves 0x58 0x59 and 8 bytes.
TEST(NodeEntry, CompressedLeafOfAUniqueIndex) {
  const EntryFormat f = entry_format(6, 12, false, true);
  const Bytes k1 = {0x41, 0x42, 0x43, 0x44, 0x20, 0x20};
  const Bytes k2 = {0x41, 0x42, 0x58, 0x59, 0x20, 0x20};
  Bytes area(64);
  ExpandedEntry first;
  int at = encode_entry(f, k1.data(), 0x11223344, nullptr, area);
  ASSERT_EQ(expand_entry(f, {area.data(), 64}, 0, nullptr, first), EntryFault::kNone);
  at += encode_entry(f, k2.data(), 0x55667788, &first, std::span(area).subspan(static_cast<size_t>(at)));
  const Bytes expected = {0x44, 0x33, 0x22, 0x11, 0,    2, 0x41, 0x42, 0x43,
                          0x44, 0x88, 0x77, 0x66, 0x55, 2, 2,    0x58, 0x59};
  ASSERT_EQ(at, 18);
  area.resize(18);
  EXPECT_EQ(area, expected);

  EntryReader reader(f, area, 2);
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(Bytes(reader.entry().key.begin(), reader.entry().key.begin() + 6), k1);
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(Bytes(reader.entry().key.begin(), reader.entry().key.begin() + 6), k2);
  EXPECT_EQ(reader.entry().pointer, 0x55667788);
  EXPECT_EQ(reader.entry().lead, 2);
  EXPECT_EQ(reader.entry().pad, 2);
  EXPECT_EQ(reader.end_offset(), 18u);
  // next() returns false at the regular end and on damage alike; only fault() tells them apart.
  EXPECT_FALSE(reader.next());
  EXPECT_EQ(reader.fault(), EntryFault::kNone);
}

TEST(NodeEntry, UncompressedLengthsAndLayout) {
  // The worksheet's leaves: the key alone; its branch nodes: child, then key.
  const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0x7A};
  struct Case {
    bool leaf;
    Bytes expected;
  };
  const Case cases[] = {
      {true, key},
      {false, {0x00, 0x02, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 0x7A}},
  };
  for (const Case& c : cases) {
    // A leaf with duplicates has no pointer prefix, so the 512 passed below leaves no trace in it;
    // the branch stores it first, as 00 02 00 00.
    const EntryFormat f = entry_format(12, 0, true, c.leaf);
    EXPECT_EQ(f.full_length(), static_cast<int>(c.expected.size()));
    Bytes area(c.expected.size());
    ASSERT_EQ(encode_entry(f, key.data(), 512, nullptr, area), f.full_length());
    EXPECT_EQ(area, c.expected);
    ASSERT_EQ(encode_entry(f, key.data(), 512, nullptr, std::span(area).first(area.size() - 1)), -1)
        << "no room";
  }
}

// Random sorted keys built from few symbols, so that neighbours share
// prefixes and end in spaces, encoded one after the other into a node and
// read back.
TEST(NodeEntry, RoundTripsForEveryCompressionAndForm) {
  std::mt19937 rng(20240611);
  const uint8_t symbols[] = {'A', 'B', ' ', 0x00, 0xFF};
  for (int key_type : {0, 4, 8, 12}) {
    for (bool duplicates : {false, true}) {
      for (bool leaf : {false, true}) {
        for (int key_length : {5, 16, 64}) {
          const EntryFormat f = entry_format(key_length, key_type, duplicates, leaf);
          ASSERT_TRUE(f.valid());
          std::vector<Bytes> keys(60, Bytes(static_cast<size_t>(key_length)));
          for (Bytes& k : keys) {
            // About half the draws are limited to A and B, so that sorted neighbours often share a
            // prefix.
            for (auto& b : k) b = symbols[rng() % (rng() % 2 ? 2 : 5)];
            if (rng() % 3 == 0) {
              // The run of spaces may be empty or cover the whole value. It stops at
              // value_length(), since pads are counted within the value.
              std::fill(k.begin() + static_cast<long>(rng() % static_cast<unsigned>(f.value_length() + 1)),
                        k.begin() + f.value_length(), ' ');
            }
          }
          // Vectors of uint8_t compare as unsigned bytes from the first on, the order of the
          // byte-string key types. Fewer than 60 keys may remain once repeats are gone.
          std::sort(keys.begin(), keys.end());
          keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

          Bytes area(keys.size() * static_cast<size_t>(f.full_length()));
          size_t used = 0;
          ExpandedEntry previous;
          std::vector<int32_t> pointers;
          for (size_t i = 0; i < keys.size(); ++i) {
            pointers.push_back(static_cast<int32_t>(rng()));
            const int n = encode_entry(f, keys[i].data(), pointers.back(), i == 0 ? nullptr : &previous,
                                       std::span(area).subspan(used));
            ASSERT_GT(n, 0);
            if (!f.compressed()) {
              ASSERT_EQ(n, f.full_length());
            }
            // previous is both the entry before and the target, so expand_entry has to take the
            // shared lead bytes from the very key it replaces. The span ends with the new entry,
            // so nothing behind it can help the expansion.
            ASSERT_EQ(expand_entry(f, std::span(area).first(used + static_cast<size_t>(n)), used,
                                   i == 0 ? nullptr : &previous, previous),
                      EntryFault::kNone);
            used += static_cast<size_t>(n);
          }

          const std::string what = "type " + std::to_string(key_type) + (duplicates ? " dup" : " unique") +
                                   (leaf ? " leaf" : " branch") + " length " + std::to_string(key_length);
          EntryReader reader(f, std::span(area).first(used), static_cast<int>(keys.size()));
          for (size_t i = 0; i < keys.size(); ++i) {
            ASSERT_TRUE(reader.next()) << what << " entry " << i;
            const ExpandedEntry& e = reader.entry();
            EXPECT_TRUE(std::equal(keys[i].begin(), keys[i].end(), e.key.begin())) << what << " entry " << i;
            EXPECT_EQ(e.pointer, f.pointer_prefix ? pointers[i] : 0) << what;
            EXPECT_LE(e.lead + e.pad, f.value_length()) << what;
            if (!f.compressed()) {
              // Entry numbers start at 1 here, and an offset can be computed only because
              // uncompressed entries all have the same length.
              EXPECT_EQ(e.offset, fixed_entry_offset(f, static_cast<int>(i) + 1)) << what;
            }
          }
          EXPECT_FALSE(reader.next()) << what;
          EXPECT_EQ(reader.fault(), EntryFault::kNone) << what;
          EXPECT_EQ(reader.end_offset(), used) << what;
          // A saving is asserted for long keys only; with short ones the count bytes can use up
          // what sharing gains.
          if (f.lead_count && key_length == 64) {
            EXPECT_LT(used, keys.size() * static_cast<size_t>(f.full_length())) << what << " compresses";
          }
        }
      }
    }
  }
}

TEST(NodeEntry, LeadNeverReachesIntoThePreviousPad) {
  // "AB  " then "AB X": the shared "AB " would reach into the spaces the
  // first entry left off, so only "AB" may be shared.
  const EntryFormat f = entry_format(4, 12, false, true);
  const Bytes k1 = {'A', 'B', ' ', ' '};
  const Bytes k2 = {'A', 'B', ' ', 'X'};
  Bytes area(32);
  ExpandedEntry first;
  const int n1 = encode_entry(f, k1.data(), 1, nullptr, area);
  ASSERT_EQ(expand_entry(f, area, 0, nullptr, first), EntryFault::kNone);
  ASSERT_GT(encode_entry(f, k2.data(), 2, &first, std::span(area).subspan(static_cast<size_t>(n1))), 0);
  // The first entry takes 4 + 2 + 2 = 8 bytes, so the second one's counts, behind its own pointer,
  // are at 12 and 13. Its key ends in X, hence no pad.
  EXPECT_EQ(area[static_cast<size_t>(n1) + 4], 2) << "lead count";
  EXPECT_EQ(area[static_cast<size_t>(n1) + 5], 0) << "pad count";
}

TEST(NodeEntry, DamagedEntriesAreRefused) {
  // The two entries of the compressed-leaf example, then one byte changed.
  const Bytes sound = {0x44, 0x33, 0x22, 0x11, 0,    2, 0x41, 0x42, 0x43,
                       0x44, 0x88, 0x77, 0x66, 0x55, 2, 2,    0x58, 0x59};
  const EntryFormat f = entry_format(6, 12, false, true);
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, uint8_t>> changes;
    size_t length;
    int key_count;
    EntryFault fault;
  };
  // Lengths are chosen so that the intended check is the one that fails. With counts 2 and 5 the
  // sum 7 exceeds the six-byte value. With lead 5 and pad 0 the sum is fine, but the previous
  // entry stored only 6 - 2 = 4 bytes; the one byte left ends the entry at 10 + 6 + 1 = 17, so it
  // is not also truncated.
  const Case cases[] = {
      {"cut short", {}, 17, 2, EntryFault::kTruncated},
      {"more keys than entries", {}, 18, 3, EntryFault::kTruncated},
      {"first entry with a lead", {{4, 1}}, 18, 2, EntryFault::kLeadWithoutPrevious},
      {"counts beyond the value", {{15, 5}}, 18, 2, EntryFault::kCountsExceedValue},
      {"lead into the previous pad", {{14, 5}, {15, 0}}, 17, 2, EntryFault::kLeadIntoPreviousPad},
      {"value runs past the end", {{5, 0}}, 10, 1, EntryFault::kTruncated},
  };
  for (const Case& c : cases) {
    Bytes area = sound;
    for (const auto& [at, value] : c.changes) area[at] = value;
    area.resize(c.length);
    EntryReader reader(f, area, c.key_count);
    while (reader.next()) {
    }
    EXPECT_EQ(reader.fault(), c.fault) << c.name;
  }
  EntryReader sound_reader(f, sound, 2);
  while (sound_reader.next()) {
  }
  EXPECT_EQ(sound_reader.fault(), EntryFault::kNone);
  EXPECT_EQ(sound_reader.number(), 2);
}

TEST(NodeEntry, ArbitraryBytesNeverReadOutside) {
  // Under the sanitizers any read past the area fails the test.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    const int key_type = static_cast<int>(rng() % 4) * 4;
    const EntryFormat f =
        entry_format(1 + static_cast<int>(rng() % 64), key_type, rng() % 2 != 0, rng() % 2 != 0);
    if (!f.valid()) continue;
    std::vector<uint8_t> area(rng() % 200);
    // Seven bytes in eight are below 6, which keeps many counts plausible and lets the reader get
    // further than purely random bytes would.
    for (auto& b : area) b = static_cast<uint8_t>(rng() % 8 == 0 ? rng() : rng() % 6);
    // The key count runs from -10 to 89, so zero, negative and far too large counts are tried,
    // also on an empty area.
    EntryReader reader(f, area, static_cast<int>(rng() % 100) - 10);
    while (reader.next()) {
      ASSERT_LE(reader.end_offset(), area.size());
    }
  }
}

}  // namespace
}  // namespace racelog::records
