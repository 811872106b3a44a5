/*
 * Tests the file set checker by feeding it a data file and an index whose contents are known byte
 * by byte. A builder lays out records, the free chain and a bulk-loaded tree in memory; the
 * fixture writes both images to a scratch folder and returns the checker's lines as text. Most
 * tests copy one sound three-level set, damage the copy and look for a given line, so the sound
 * set itself must first pass with no lines. Others compare runs under different memory limits,
 * check the result for files the store wrote, or only ask that random damage is survived. Random
 * input comes from fixed seeds, so a failing round can be repeated.
 */
#include "records/check/file_set_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/file/file_header.h"
#include "records/file/posix_file_env.h"
#include "records/index/index_node.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"
#include "records/index/node_entry.h"
#include "records/record/file_set_def.h"
#include "records/store/record_store.h"
#include "records/support/layer_fixture.h"
#include "records/support/scratch_dir.h"

namespace racelog::records {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ScratchDir;

// This is also the size of the area before the first record: slot 0 starts at 378 and slot 9 at
// 3780, the position that the chain loop test expects by number.
constexpr int kRecordLength = 378;
// Eight bytes come from the weight and the last four are the record's position, which keeps the
// keys of equal weights distinct.
constexpr int kKeyLength = 12;

// A worksheet file set written byte by byte: records with the given first
// weights, some slots freed, and a tree bulk-loaded over their keys.
struct SetShape {
  std::vector<double> weights;  // one record per slot
  std::vector<int> freed;       // slots made free, in the order freed
  int node_size = 128;
  // Must be above zero, or the leaf loop would not advance, and small enough for the node: four
  // 12-byte keys take 48 bytes of a 128-byte node.
  int per_leaf = 4;
  // Must be at least 2 once there are several leaves. With 1, each pass would make as many parents
  // as it had children and the tree would never reach a root.
  int per_branch = 3;
};

struct SetBytes {
  Bytes dat, idx;
  std::vector<std::vector<int32_t>> levels;  // node positions, root level first
  std::vector<int32_t> leaf_key_counts;      // per leaf, left to right
};

int32_t slot_position(int slot) { return kRecordLength + slot * kRecordLength; }

// The buffer starts at the longest key length and is cut to the length the builder returns. The
// slot's position is passed along with its bytes because it becomes the key's suffix, so the same
// record bytes in another slot give another key.
Bytes key_of_record(const Bytes& dat, int slot) {
  const FileSetDef def = racelog_file_set();
  Bytes key(kMaxKeyLength);
  const int n =
      build_key_bytes(key_recipe_of(def.indexes[0]), {dat.data() + slot_position(slot), kRecordLength},
                      kRecordLength, slot_position(slot), key);
  key.resize(static_cast<size_t>(n));
  return key;
}

// Works in a fixed order: records, then the free chain over them, then the data header, then the
// sorted keys of the slots still in use, then leaves, branches and the index header. Each step
// reads what the earlier ones left. With no keys the index is a bare header area, the root
// position is 0 and levels stays empty.
SetBytes build_set(const SetShape& s) {
  SetBytes out;
  const int slots = static_cast<int>(s.weights.size());
  out.dat.assign(static_cast<size_t>(slot_position(slots)), 0);
  for (int k = 0; k < slots; ++k) {
    uint8_t* r = out.dat.data() + slot_position(k);
    std::memcpy(r + kRacelogWeightOffset, &s.weights[static_cast<size_t>(k)], 8);
    std::memcpy(r + kRacelogNameOffset, "Factor", 6);
  }
  // Each freed slot links to the one freed before it, and the first links to 0, which ends the
  // chain. For freed = {3, 17, 9} the chain runs from the head at slot 9 to 17, then 3, then 0.
  int32_t head = 0;
  for (int k : s.freed) {
    uint8_t* r = out.dat.data() + slot_position(k);
    r[0] = kDeleteMark;
    put_i32(r + 1, head);
    head = slot_position(k);
  }
  FileHeader dh;
  dh.version = kFormatVersion;
  dh.record_length = kRecordLength;
  dh.extension_size = 2048;
  dh.file_type = kFixedDataFile;
  dh.duplicates = 1;
  dh.entry_count = slots - static_cast<int>(s.freed.size());
  dh.free_chain_head = head;
  // The logical end is the offset of the last byte, not one past it. Forty slots make a file of 41
  // * 378 = 15498 bytes and a logical end of 15497; with no slots it is 377.
  dh.logical_end = slot_position(slots) - 1;
  dh.physical_end = dh.logical_end;
  dh.serial_counter = slots;
  dh.encode(out.dat.data());

  std::vector<Bytes> keys;
  for (int k = 0; k < slots; ++k) {
    // Freed slots get no key, so the number of keys equals the data header's entry count.
    if (std::find(s.freed.begin(), s.freed.end(), k) == s.freed.end())
      keys.push_back(key_of_record(out.dat, k));
  }
  // Plain byte order is the order of the tree, so sorting the built keys is enough to load the
  // leaves from left to right.
  std::sort(keys.begin(), keys.end());

  const int n = s.node_size;
  const IndexCapacity cap = index_capacity(n, kKeyLength, 0, true);
  const int32_t first_node = header_area_size(n, 0);
  Bytes max(kKeyLength);
  max_key(0, kKeyLength, max.data());
  std::vector<Bytes> nodes;
  struct Child {
    int32_t position;
    Bytes high;
  };
  // Nodes are numbered in the order they are made, and the position follows from that number. A
  // call may move the Bytes objects already in the list, so references into nodes are taken only
  // after it.
  const auto new_node = [&]() {
    nodes.emplace_back(static_cast<size_t>(n), 0);
    return first_node + static_cast<int32_t>(nodes.size() - 1) * n;
  };
  // Packs the entries one after another behind the node header and returns the bytes they take,
  // which the caller stores as bytes_used. A leaf entry is the 12-byte key alone; a branch entry
  // puts a 4-byte child position before the key, 16 bytes in all.
  const auto write_entries = [&](int32_t pos, bool leaf, const std::vector<Child>& entries) {
    const EntryFormat f = entry_format(kKeyLength, 0, true, leaf);
    Bytes& node = nodes[static_cast<size_t>((pos - first_node) / n)];
    size_t used = 0;
    for (const Child& e : entries) {
      used += static_cast<size_t>(encode_entry(f, e.high.data(), e.position, nullptr,
                                               std::span(node).subspan(kNodeHeaderSize + used)));
    }
    return used;
  };

  std::vector<Child> level;
  for (size_t i = 0; i < keys.size(); i += static_cast<size_t>(s.per_leaf)) {
    const size_t end = std::min(keys.size(), i + static_cast<size_t>(s.per_leaf));
    std::vector<Child> entries;
    // The position is left at 0 because a leaf entry has no field for it: the record's position is
    // already the suffix of the key.
    for (size_t j = i; j < end; ++j) entries.push_back({0, keys[j]});
    const int32_t pos = new_node();
    const size_t used = write_entries(pos, true, entries);
    const bool rightmost = end == keys.size();
    // The rightmost leaf takes the MAX key as its high key, so it bounds keys above the largest
    // one stored. The other leaves take their own last key.
    const Bytes high = rightmost ? max : keys[end - 1];
    Bytes& node = nodes.back();
    // The high key sits behind the full room for entries, not behind the entries in use, so its
    // place does not depend on how full the leaf is.
    std::copy(high.begin(), high.end(), node.begin() + kNodeHeaderSize + cap.leaf_room);
    // The right sibling can be named before it exists because the leaves are made in one unbroken
    // run: the next one lands exactly one node size further on. The left sibling is the last leaf
    // put in level, or 0 for the first.
    NodeHeader h{.right_sibling = rightmost ? 0 : pos + n,
                 .left_sibling = level.empty() ? 0 : level.back().position,
                 .key_count = static_cast<int16_t>(entries.size()),
                 .bytes_used = static_cast<uint16_t>(used),
                 .leaf = 1};
    h.encode_to(node.data());
    level.push_back({pos, high});
    out.leaf_key_counts.push_back(static_cast<int32_t>(entries.size()));
  }
  std::vector<std::vector<int32_t>> levels_up;
  // Each pass records the positions of one level and then groups its nodes under new parents,
  // until one node is left. The three-level set goes from 10 leaves to 3 branches to 1 root. A
  // single leaf skips the loop and is itself the root.
  while (level.size() > 1) {
    std::vector<int32_t> positions;
    for (const Child& c : level) positions.push_back(c.position);
    levels_up.push_back(positions);
    std::vector<Child> parents;
    for (size_t i = 0; i < level.size(); i += static_cast<size_t>(s.per_branch)) {
      const size_t end = std::min(level.size(), i + static_cast<size_t>(s.per_branch));
      const std::vector<Child> entries(level.begin() + static_cast<long>(i),
                                       level.begin() + static_cast<long>(end));
      const int32_t pos = new_node();
      const size_t used = write_entries(pos, false, entries);
      // Branch nodes are chained to the right only. The left sibling is not set here, and the
      // checker reports a branch that has one.
      NodeHeader h{.right_sibling = end == level.size() ? 0 : pos + n,
                   .key_count = static_cast<int16_t>(entries.size()),
                   .bytes_used = static_cast<uint16_t>(used),
                   .leaf = 0};
      h.encode_to(nodes.back().data());
      // A parent is known to the level above by the high key of its last child, so the MAX key of
      // the rightmost leaf travels up the right edge to the root.
      parents.push_back({pos, entries.back().high});
    }
    level = std::move(parents);
  }
  int32_t root = 0;
  if (!level.empty()) {
    root = level.front().position;
    // The loop stops before it records the last level, so the root is added here. The list was
    // gathered from the leaves up and is reversed below to put the root first.
    levels_up.push_back({root});
  }
  out.levels.assign(levels_up.rbegin(), levels_up.rend());

  // The header area has to be exactly first_node bytes long, or the positions already written into
  // siblings and branch entries would miss their nodes.
  out.idx.assign(static_cast<size_t>(first_node), 0);
  for (const Bytes& node : nodes) out.idx.insert(out.idx.end(), node.begin(), node.end());
  FileHeader ih;
  ih.version = kFormatVersion;
  ih.node_size = static_cast<uint16_t>(n);
  ih.extension_size = 2048;
  ih.file_type = kIndexFile;
  ih.duplicates = 1;
  ih.entry_count = static_cast<int32_t>(keys.size());
  ih.logical_end = static_cast<int32_t>(out.idx.size()) - 1;
  ih.physical_end = ih.logical_end;
  ih.root_node = root;
  ih.leaf_room = cap.leaf_room;
  ih.node_room = cap.node_room;
  ih.leaf_capacity = cap.leaf_capacity;
  ih.branch_capacity = cap.branch_capacity;
  ih.key_length = kKeyLength;
  ih.encode(out.idx.data());
  return out;
}

// Writes the images under the names the file set definition expects. A second call in the same
// test writes over the first one's files, so one folder serves a whole run of damaged copies.
class FileSetCheck : public ::testing::Test {
 protected:
  // Without with_index the index file is merely not written. An index left by an earlier call in
  // the same test would still be there, so such a call has to come first.
  std::vector<std::string> check(const SetBytes& set, bool with_index = true) {
    testing::write_file_bytes(dir.path("racelog.dat"), set.dat);
    if (with_index) testing::write_file_bytes(dir.path("racelog.idx"), set.idx);
    return check_file_set(env, racelog_file_set(), dir.dir());
  }
  // The set's problems under the given limits, joined.
  std::string check_within(const SetBytes& set, const CheckLimits& limits) {
    testing::write_file_bytes(dir.path("racelog.dat"), set.dat);
    testing::write_file_bytes(dir.path("racelog.idx"), set.idx);
    std::string s;
    for (const std::string& p : inspect_file_set(env, racelog_file_set(), dir.dir(), limits).problems)
      s += p + "\n";
    return s;
  }

  ScratchDir dir;
  PosixFileEnv env;
};

std::string joined(const std::vector<std::string>& problems) {
  std::string s;
  for (const std::string& p : problems) s += p + "\n";
  return s;
}

// Forty weights drawn from the 21 quarter steps between -2.5 and 2.5 must repeat, so the keys
// include equal weights. The 37 slots in use fill nine leaves of four keys and a tenth with one,
// under three branches and a root.
SetShape three_levels() {
  SetShape s;
  std::mt19937 rng(5);
  for (int i = 0; i < 40; ++i)
    s.weights.push_back(static_cast<double>(static_cast<int>(rng() % 21) - 10) / 4);
  s.freed = {3, 17, 9};
  s.per_branch = 4;
  return s;
}

TEST_F(FileSetCheck, SoundSetsHaveNoProblems) {
  const struct {
    const char* name;
    SetShape shape;
  } cases[] = {
      {"empty", {}},
      {"one record, root leaf", {.weights = {1.0}, .freed = {}, .node_size = 512, .per_leaf = 40}},
      {"all slots free", {.weights = {1.0, 2.0}, .freed = {0, 1}}},
      {"equal weights",
       {.weights = {2.5, 2.5, 2.5, 2.5, 2.5, 2.5}, .freed = {}, .node_size = 128, .per_leaf = 2}},
      {"three levels with free slots", three_levels()},
  };
  for (const auto& c : cases) {
    const SetBytes set = build_set(c.shape);
    EXPECT_EQ(joined(check(set)), "") << c.name;
  }
  // The damage tests take levels[1] as the branches and levels.back() as the leaves, which holds
  // only while this shape has exactly three levels.
  EXPECT_EQ(build_set(three_levels()).levels.size(), 3u);
}

// Each damage, done to the sound three-level set, must be reported.
TEST_F(FileSetCheck, DamageIsReported) {
  const SetBytes sound = build_set(three_levels());
  const int32_t root = sound.levels[0][0];
  const std::vector<int32_t>& leaves = sound.levels.back();
  const std::vector<int32_t>& branches = sound.levels[1];
  const auto node = [](Bytes& idx, int32_t pos) { return idx.data() + pos; };
  const auto key_area = [&](Bytes& idx, int32_t pos) { return node(idx, pos) + kNodeHeaderSize; };
  // Slot 9 was freed last and so heads the chain. Pointing its link at slot 3 skips slot 17: three
  // slots then carry the mark while two are reached.
  const int32_t chain_head = slot_position(9);

  struct Case {
    const char* name;
    std::function<void(SetBytes&)> damage;
    const char* expected;
  };
  // Numbers added to a header's or node's start are field offsets in the stored form. In the key
  // area of a 128-byte leaf the high key starts at 96, after room for eight 12-byte keys. Counts
  // follow from four keys a leaf: 48 bytes are in use, so a bytes_used of 60 disagrees, and a key
  // count of 5 needs 60 bytes and runs past the end.
  const std::vector<Case> cases = {
      {"data entry count", [](SetBytes& s) { put_i32(s.dat.data() + 20, 38); },
       "entry count is 38 but 37 records"},
      {"data update mark", [](SetBytes& s) { s.dat[16] = 0xFF; }, "update mark is set (0xFF)"},
      {"compacted mark", [](SetBytes& s) { s.dat[16] = 'c'; }, "compacted"},
      {"data version", [](SetBytes& s) { put_u16(s.dat.data(), 96); }, "format version is 96"},
      {"record length", [](SetBytes& s) { put_u16(s.dat.data() + 4, 400); }, "record length is 400"},
      {"data logical end off a slot",
       [](SetBytes& s) { put_i32(s.dat.data() + 28, get_i32(s.dat.data() + 28) - 1); },
       "is not the end of a record slot"},
      {"data file cut short", [](SetBytes& s) { s.dat.resize(s.dat.size() - 100); },
       "shorter than its logical end"},
      {"chain link off a slot start",
       [&](SetBytes& s) { put_i32(s.dat.data() + chain_head + 1, slot_position(17) + 3); },
       "is not the start of a record slot"},
      {"chain link outside", [&](SetBytes& s) { put_i32(s.dat.data() + chain_head + 1, 1 << 30); },
       "lies outside the record slots"},
      {"chain loop", [&](SetBytes& s) { put_i32(s.dat.data() + slot_position(3) + 1, chain_head); },
       "loops back"},
      {"chain names an active record", [](SetBytes& s) { put_i32(s.dat.data() + 24, slot_position(0)); },
       "without the delete mark"},
      {"free slot off the chain",
       [&](SetBytes& s) { put_i32(s.dat.data() + chain_head + 1, slot_position(3)); },
       "3 slots carry the delete mark but 2 are on the free-record chain"},
      {"index entry count", [](SetBytes& s) { put_i32(s.idx.data() + 20, 36); },
       "entry count is 36 but the leaves hold 37 keys"},
      {"index key length", [](SetBytes& s) { put_i16(s.idx.data() + 58, 16); },
       "key length is 16; defined 12"},
      {"index capacity", [](SetBytes& s) { put_u16(s.idx.data() + 50, 90); }, "capacity fields"},
      {"index update mark", [](SetBytes& s) { s.idx[16] = 0xFF; }, "update mark is set"},
      {"root outside", [](SetBytes& s) { put_i32(s.idx.data() + 40, 100000); }, "root node position 100000"},
      {"root off the node grid", [&](SetBytes& s) { put_i32(s.idx.data() + 40, root + 1); }, "is not a node"},
      {"index file cut short", [](SetBytes& s) { s.idx.resize(s.idx.size() - 128); },
       "shorter than its logical end"},
      {"keys out of order in a leaf",
       [&](SetBytes& s) {
         // Exchanges the first two 12-byte keys of the leaf. The count, the bytes in use and the
         // high key stay right, so only the order is wrong.
         uint8_t* a = key_area(s.idx, leaves[1]);
         std::swap_ranges(a, a + kKeyLength, a + kKeyLength);
       },
       "is not above the entry before it"},
      {"right sibling loops", [&](SetBytes& s) { put_i32(node(s.idx, leaves[2]), leaves[1]); },
       "reached a second time"},
      {"right sibling off the grid", [&](SetBytes& s) { put_i32(node(s.idx, leaves[2]), leaves[3] + 7); },
       "is not a node of the file"},
      {"right sibling skips a leaf", [&](SetBytes& s) { put_i32(node(s.idx, leaves[2]), leaves[4]); },
       "of the sibling chain is"},
      {"left sibling", [&](SetBytes& s) { put_i32(node(s.idx, leaves[3]) + 4, leaves[1]); },
       "left sibling is"},
      {"branch with a left sibling", [&](SetBytes& s) { put_i32(node(s.idx, branches[1]) + 4, branches[0]); },
       "left sibling is"},
      {"member byte", [&](SetBytes& s) { node(s.idx, leaves[0])[13] = 1; }, "member byte is 1"},
      {"leaf flag", [&](SetBytes& s) { node(s.idx, branches[1])[12] = 1; },
       "is a leaf on a level of branch nodes"},
      {"bytes_used beyond the room", [&](SetBytes& s) { put_u16(node(s.idx, leaves[0]) + 10, 200); },
       "exceeds the room"},
      {"bytes_used not the entries", [&](SetBytes& s) { put_u16(node(s.idx, leaves[0]) + 10, 60); },
       "bytes_used is 60 but its 4 entries take 48"},
      {"key count beyond the entries", [&](SetBytes& s) { put_i16(node(s.idx, leaves[0]) + 8, 5); },
       "runs past"},
      {"negative key count", [&](SetBytes& s) { put_i16(node(s.idx, leaves[0]) + 8, -1); },
       "key count is -1"},
      {"leaf high key below its keys",
       [&](SetBytes& s) { std::memset(key_area(s.idx, leaves[1]) + 96, 0, kKeyLength); },
       "is above the node's high key"},
      {"rightmost high key not MAX", [&](SetBytes& s) { key_area(s.idx, leaves.back())[96] = 0xFE; },
       "is not the MAX key"},
      {"parent entry key differs", [&](SetBytes& s) { key_area(s.idx, branches[0])[4 + 11] ^= 1; },
       "differs from its parent entry's key"},
      {"branch child swapped",
       [&](SetBytes& s) {
         // Exchanges just the 4-byte child positions of the first two 16-byte entries. The keys
         // stay in order, so the fault shows only when the children are compared with the sibling
         // chain below.
         uint8_t* a = key_area(s.idx, branches[0]);
         std::swap_ranges(a, a + 4, a + 16);
       },
       "but the level above names"},
      {"record weight changed", [](SetBytes& s) { s.dat[slot_position(0) + 8] ^= 0x40; },
       "is not the key built from that record"},
      {"record deleted but its key kept",
       [](SetBytes& s) {
         // Frees slot 5 properly, as the new chain head with a lowered entry count of 36. The data
         // file then agrees with itself, and what is left is the index key that names a freed
         // slot.
         uint8_t* r = s.dat.data() + slot_position(5);
         r[0] = kDeleteMark;
         put_i32(r + 1, get_i32(s.dat.data() + 24));
         put_i32(s.dat.data() + 24, slot_position(5));
         put_i32(s.dat.data() + 20, 36);
       },
       "which holds no active record"},
      {"record without a key",
       [&](SetBytes& s) {
         // Slot 3 ends the free chain and had no key when the tree was built. Clearing its mark
         // makes it an active record that the index does not know.
         uint8_t* r = s.dat.data() + slot_position(3);
         r[0] = 0;
       },
       "has 0 keys in the index"},
  };
  for (const Case& c : cases) {
    SetBytes set = sound;
    c.damage(set);
    const std::string problems = joined(check(set));
    EXPECT_NE(problems.find(c.expected), std::string::npos) << c.name << ":\n" << problems;
  }
}

// A line about a key gives the whole key as its leaf holds it, position
// suffix and all, whichever record it names.
TEST_F(FileSetCheck, LinesAboutAKeyGiveTheWholeKeyOfTheLeaf) {
  const SetBytes sound = build_set(three_levels());
  const auto text = [](const Bytes& key) { return hex_bytes(key.data(), key.size()); };
  // The leaf entry that holds the key of slot's record.
  const auto entry_of = [&](Bytes& idx, int slot) -> uint8_t* {
    const Bytes key = key_of_record(sound.dat, slot);
    for (int32_t leaf : sound.levels.back()) {
      uint8_t* area = idx.data() + leaf + kNodeHeaderSize;
      for (int e = 0; e < 4; ++e) {
        if (std::equal(key.begin(), key.end(), area + e * kKeyLength)) return area + e * kKeyLength;
      }
    }
    ADD_FAILURE() << "no leaf entry holds the key of slot " << slot;
    return nullptr;
  };
  {
    SetBytes set = sound;
    // Changes one byte of the weight in the record and leaves the index alone. The line must give
    // the old key, as the leaf holds it, and then the key built from the changed record.
    set.dat[static_cast<size_t>(slot_position(0)) + kRacelogWeightOffset + 7] ^= 0x40;
    const std::string line = "key " + text(key_of_record(sound.dat, 0)) + " of the record at " +
                             std::to_string(slot_position(0)) + " is not the key built from that record (" +
                             text(key_of_record(set.dat, 0)) + ")";
    const std::string problems = joined(check(set));
    EXPECT_NE(problems.find(line), std::string::npos) << line << "\n" << problems;
  }
  {
    SetBytes set = sound;
    uint8_t* r = set.dat.data() + slot_position(5);
    r[0] = kDeleteMark;
    put_i32(r + 1, get_i32(set.dat.data() + 24));
    put_i32(set.dat.data() + 24, slot_position(5));
    put_i32(set.dat.data() + 20, 36);
    const std::string line = "key " + text(key_of_record(sound.dat, 5)) + " names position " +
                             std::to_string(slot_position(5)) + ", which holds no active record";
    const std::string problems = joined(check(set));
    EXPECT_NE(problems.find(line), std::string::npos) << line << "\n" << problems;
  }
  {
    // The key of slot 2 made to name slot 6 (its suffix is the position).
    SetBytes set = sound;
    uint8_t* entry = entry_of(set.idx, 2);
    ASSERT_NE(entry, nullptr);
    // Only the suffix changes, so the key still carries the weight of slot 2. The case needs slots
    // 2 and 6 to have different weights; with equal ones the result would be the correct key of
    // slot 6.
    put_position_suffix(entry + kKeyLength - 4, slot_position(6));
    const Bytes key(entry, entry + kKeyLength);
    const std::string line = "key " + text(key) + " of the record at " + std::to_string(slot_position(6)) +
                             " is not the key built from that record (" + text(key_of_record(sound.dat, 6)) +
                             ")";
    const std::string problems = joined(check(set));
    EXPECT_NE(problems.find(line), std::string::npos) << line << "\n" << problems;
  }
}

TEST_F(FileSetCheck, MissingAndForeignFiles) {
  const SetBytes sound = build_set(three_levels());
  // This has to be the first check of the test, while no index file is in the folder yet.
  std::string problems = joined(check(sound, false));
  EXPECT_NE(problems.find("racelog.idx: cannot be opened"), std::string::npos) << problems;

  SetBytes tiny = sound;
  tiny.idx.resize(10);
  problems = joined(check(tiny));
  EXPECT_NE(problems.find("shorter than its 64-byte header"), std::string::npos) << problems;

  SetBytes swapped = sound;
  // Both files are whole and well formed but under each other's names, so the type field in each
  // header is what gives them away. Both must be reported, not just the first.
  std::swap(swapped.dat, swapped.idx);
  problems = joined(check(swapped));
  EXPECT_NE(problems.find("racelog.dat: file type is 1"), std::string::npos) << problems;
  EXPECT_NE(problems.find("racelog.idx: file type is 0"), std::string::npos) << problems;

  problems = joined(check_file_set(env, racelog_file_set(), dir.path("nowhere")));
  EXPECT_NE(problems.find("racelog.dat: cannot be opened"), std::string::npos) << problems;
}

// Every byte that the layer relies on is covered: flipping any bit of a
// reached node's header, entries or high key, of a record's flag or key
// bytes, or of a checked header field gives at least one problem.
TEST_F(FileSetCheck, EveryMeaningfulByteIsChecked) {
  const SetBytes sound = build_set(three_levels());
  const IndexCapacity cap = index_capacity(128, kKeyLength, 0, true);
  struct Spot {
    bool index;
    size_t offset;
  };
  // Collects the offsets first and flips them one by one later. The header offsets are listed by
  // hand, and bytes not listed are outside what this test claims.
  std::vector<Spot> spots;
  for (size_t o :
       {0, 1, 2, 3, 4, 5, 10, 11, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 60, 61, 62, 63}) {
    spots.push_back({false, o});
  }
  for (size_t o : {0,  1,  2,  3,  10, 11, 16, 17, 18, 20, 21, 22, 23, 28, 29, 30, 31, 40,
                   41, 42, 43, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63}) {
    spots.push_back({true, o});
  }
  // Active records: the key bytes; free slots: the delete mark and the link.
  const std::vector<int> freed = three_levels().freed;
  for (int slot = 0; slot < 40; ++slot) {
    const bool free = std::find(freed.begin(), freed.end(), slot) != freed.end();
    // In an active record, bytes 1 to 8 hold the weight that the key is built from. In a free
    // slot, byte 0 is the delete mark and bytes 1 to 4 are the link.
    for (size_t o = free ? 0 : 1; o <= (free ? 4u : 8u); ++o) {
      spots.push_back({false, static_cast<size_t>(slot_position(slot)) + o});
    }
  }
  for (size_t level = 0; level < sound.levels.size(); ++level) {
    const bool leaf = level + 1 == sound.levels.size();
    for (int32_t pos : sound.levels[level]) {
      const auto p = static_cast<size_t>(pos);
      // Stops at the bytes in use, since the room behind the last entry holds nothing with a
      // meaning. The high key lies beyond that room and is added separately, for leaves only.
      const size_t used = get_u16(sound.idx.data() + p + 10);
      for (size_t o = 0; o < kNodeHeaderSize + used; ++o) spots.push_back({true, p + o});
      if (leaf) {
        for (size_t o = 0; o < kKeyLength; ++o)
          spots.push_back({true, p + kNodeHeaderSize + cap.leaf_room + o});
      }
    }
  }
  int missed = 0;
  for (const Spot& spot : spots) {
    // Flips the lowest and then the highest bit, each in a fresh copy, so two flips cannot hide
    // one another.
    for (uint8_t bit : {0x01, 0x80}) {
      SetBytes set = sound;
      (spot.index ? set.idx : set.dat)[spot.offset] ^= bit;
      if (check(set).empty()) {
        ADD_FAILURE() << (spot.index ? "racelog.idx" : "racelog.dat") << " byte " << spot.offset << " ^ "
                      << int{bit} << " went unnoticed";
        // Gives up at the eleventh unnoticed flip, so that one broken rule does not flood the
        // output.
        if (++missed > 10) return;
      }
    }
  }
}

// The layer's own files, with deep trees of 128-byte nodes, splits in both
// directions, equal weights and rewritten keys, pass the checker, and the
// keys it reads are those of the records.
TEST_F(FileSetCheck, SetsWrittenByTheLayerAreSound) {
  testing::ScriptedConsole console;
  RecordStore store(env, console);
  const std::string base = dir.path("racelog");
  FileSetDef set = racelog_file_set();
  // The definition keeps a pointer into base, so base has to outlive the use of set. The path
  // without its ending leads the store to the same two files that the checker later finds by
  // folder.
  set.base_name = base.c_str();
  ASSERT_EQ(store.INTISAM(10, 6, 1), 0);
  ASSERT_EQ(store.CREIFIL(set), 0);
  std::mt19937 rng(3);
  // Keeps each record's buffer alive to the end of the test. Growth of the outer list moves the
  // Bytes objects but not their contents, so addresses already handed to the store stay valid.
  std::vector<Bytes> buffers;
  std::vector<double> stored;
  for (int i = 0; i < 150; ++i) {
    // The first fifty weights rise from 0 to 24.5, so new keys keep arriving at the right end. The
    // rest are eighths between -12.5 and 12.375 in random order, which land inside the tree and
    // can repeat.
    const double w = i < 50 ? i * 0.5 : static_cast<double>(static_cast<int>(rng() % 200) - 100) / 8;
    buffers.emplace_back(kRecordLength, 0);
    std::memcpy(buffers.back().data() + kRacelogWeightOffset, &w, 8);
    ASSERT_EQ(store.ADDREC(0, buffers.back().data()), 0) << i;
    stored.push_back(w);
    // Every third record is rewritten at once with a weight on the other side of -0.5: 1.5 becomes
    // -2.5. Its key has to move, and stored follows so that the final comparison expects the new
    // weight.
    if (i % 3 == 0) {
      const double again = -w - 1;
      buffers.emplace_back(buffers.back());
      std::memcpy(buffers.back().data() + kRacelogWeightOffset, &again, 8);
      ASSERT_EQ(store.RWTREC(0, buffers.back().data()), 0) << i;
      stored.back() = again;
    }
  }
  // The store closes its files before the checker and the reads below open them by path.
  ASSERT_EQ(store.close_all_files(), 0);

  EXPECT_EQ(joined(check_file_set(env, racelog_file_set(), dir.dir())), "");
  std::vector<IndexKey> keys;
  ASSERT_TRUE(index_keys_in_order(testing::file_bytes(base + ".idx"), 0, keys));
  ASSERT_EQ(keys.size(), stored.size());
  std::vector<double> in_key_order;
  for (const IndexKey& k : keys) {
    double w;
    // The position taken from the key leads back to the record, so this tests that each key names
    // the right place. The temporary file image lives until the end of the statement, long enough
    // for the copy.
    std::memcpy(&w, testing::file_bytes(base + ".dat").data() + k.position + kRacelogWeightOffset, 8);
    in_key_order.push_back(w);
  }
  // Only weights are compared, so the order of records with equal weights does not matter.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(in_key_order, stored);
}

// The parts of the check that keep their rest on disk or read it again
// past their memory limits find the same problems, in the same order, as
// when everything fits: keys sorted in runs of two, no index node held
// (or only the first few), the free chain followed by reads of the file.
TEST_F(FileSetCheck, TheSameProblemsUnderAnyMemoryLimits) {
  const SetBytes sound = build_set(three_levels());
  const CheckLimits roomy;
  const CheckLimits limits[] = {{.key_sort_bytes = 0, .node_table_bytes = 0, .free_links = 0},
                                {.key_sort_bytes = 200, .node_table_bytes = 600, .free_links = 2}};
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    SetBytes set = sound;
    // Round 0 is the sound set, then a loop in the free chain, then
    // damage anywhere.
    if (round == 1) put_i32(set.dat.data() + slot_position(3) + 1, slot_position(9));
    // The limit is drawn anew before each step, so a round makes between 1 and 12 changes and
    // tends to stop early. Rounds 0 and 1 draw nothing, because the round is tested first.
    for (int i = 0; round > 1 && i < 1 + static_cast<int>(rng() % 12); ++i) {
      Bytes& f = rng() % 2 ? set.idx : set.dat;
      f[rng() % f.size()] = static_cast<uint8_t>(rng());
    }
    const std::string expected = check_within(set, roomy);
    if (round == 1) {
      // The chain runs 9, 17, 3 and then back to 9, so the fourth link is the first to repeat, at
      // 378 + 9 * 378 = 3780.
      EXPECT_NE(expected.find("link 4 (3780) loops back"), std::string::npos) << expected;
    }
    for (const CheckLimits& l : limits) {
      EXPECT_EQ(check_within(set, l), expected) << "round " << round << ", limits " << l.key_sort_bytes;
    }
  }
}

// Keys that must go to a scratch file that cannot be made: the check says
// so in a line that names the folder, and the set counts as not read
// whole, not as damaged.
TEST_F(FileSetCheck, AScratchFileThatCannotBeMadeIsSaidAndNotTakenForDamage) {
  const SetBytes sound = build_set(three_levels());
  testing::write_file_bytes(dir.path("racelog.dat"), sound.dat);
  testing::write_file_bytes(dir.path("racelog.idx"), sound.idx);
  const char* before = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may not survive the setenv that follows.
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TMPDIR", "/nonexistent-racelog-folder", 1);
  const SetCheck tight = inspect_file_set(env, racelog_file_set(), dir.dir(), {.key_sort_bytes = 0});
  // Runs under the same unusable folder but with the default limits. The keys then fit in memory
  // and no scratch file is needed, so the bad folder must not matter.
  const SetCheck roomy = inspect_file_set(env, racelog_file_set(), dir.dir());
  // The variable belongs to the whole process, so it is put back before the assertions: a failed
  // ASSERT leaves the test at once and would pass the bad folder on to later tests.
  if (before != nullptr)
    ::setenv("TMPDIR", kept.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_EQ(tight.problems.size(), 1u) << joined(tight.problems);
  // A search from the back that may start only at 0 finds the text only at the beginning of the
  // line. The reason given after the colon is not compared.
  EXPECT_EQ(tight.problems[0].rfind(
                "/nonexistent-racelog-folder: a scratch file for the check cannot be made: ", 0),
            0u)
      << tight.problems[0];
  EXPECT_TRUE(tight.unreadable);
  EXPECT_EQ(joined(roomy.problems), "");
  EXPECT_FALSE(roomy.unreadable);
}

// Arbitrary damage never makes the checker crash, loop or read outside its
// images (the sanitizers watch), and the list stays bounded.
TEST_F(FileSetCheck, ArbitraryDamageIsSurvived) {
  const SetBytes sound = build_set(three_levels());
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    SetBytes set = sound;
    const int changes = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < changes; ++i) {
      Bytes& f = rng() % 2 ? set.idx : set.dat;
      const size_t at = rng() % f.size();
      // One change in four writes 0xFF, which turns up extreme counts and positions more often
      // than even random bytes would.
      f[at] = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
    }
    // About one round in eight also cuts the index short, at a length from 0 up to one byte less
    // than the whole, so nodes and even the header may end midway.
    if (rng() % 8 == 0) set.idx.resize(rng() % set.idx.size());
    const std::vector<std::string> problems = check(set);
    ASSERT_LE(problems.size(), 201u) << "round " << round;
  }
}

}  // namespace
}  // namespace racelog::records
