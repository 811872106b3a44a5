/*
 * Reads the nodes of an index file in pieces, in file order, hands the entries of leaves to a sink
 * and keeps a compact table of the nodes within a byte budget. TreeCheck then walks one tree from
 * its root downwards, following each level's right-sibling chain. The branch entries met on one
 * level become the list of positions and high keys that the next level's chain has to match. The
 * table must be filled before a walk if it is to save rereading, since a node it cannot answer for
 * is fetched again by position. Problems are added to a shared list, and a level that could not be
 * read whole, or departs from the nodes named above it, ends the walk of that tree.
 */
#include "records/check/tree_check.h"

#include <algorithm>
#include <array>

#include "records/base/endian.h"

namespace racelog::records {

namespace {

// A tree has at most nine branch levels above its leaves.
constexpr int kMostLevels = 10;
// Bytes read at once.
constexpr size_t kPieceBytes = size_t{256} << 10;

// Each text completes a sentence that begins "entry N", as check_node builds it. The empty text
// for kNone is not reached from there, because check_node asks only when there is a fault.
const char* fault_text(EntryFault f) {
  switch (f) {
    case EntryFault::kTruncated:
      return "runs past bytes_used";
    case EntryFault::kCountsExceedValue:
      return "has lead and pad counts beyond the value length";
    case EntryFault::kLeadWithoutPrevious:
      return "is a node's first entry but has a lead count";
    case EntryFault::kLeadIntoPreviousPad:
      return "shares bytes that the previous entry left off as spaces";
    case EntryFault::kNone:
      break;
  }
  return "";
}

Bytes key_of(const ExpandedEntry& e, int key_length) {
  return Bytes(e.key.begin(), e.key.begin() + key_length);
}

// A node that could not be read looks like one of zeros.
const uint8_t* node_or_zeros(const IndexFileView& file, int32_t position) {
  // Static, so the pointer outlives the call. Callers read a whole node from it, so the array has
  // to be at least node_size bytes long.
  static const std::array<uint8_t, 65536> zeros{};
  const uint8_t* node = file.node(position);
  return node != nullptr ? node : zeros.data();
}

}  // namespace

namespace {

// look_at_node with a leaf's entries passed on to pass_on (any callable of
// an entry and its number; nullptr: kept in n.entries).
template <typename PassOn>
void look_at(const uint8_t* node, const IndexFileView& file, const IndexView& index, NodeLook& n,
             PassOn* pass_on) {
  n.header = NodeHeader::decode_from(node);
  const bool leaf = n.header.leaf != 0;
  const EntryFormat& format = leaf ? index.leaf_format : index.branch_format;
  const size_t area = static_cast<size_t>(file.node_size) - kNodeHeaderSize;
  // bytes_used comes from the file and may be larger than the node. Capping it at the key area
  // keeps the reader inside the node's bytes, while check_node still reports the uncapped value
  // from the header.
  const size_t used = std::min<size_t>(n.header.bytes_used, area);
  const int kl = index.key_length;
  // A branch node's entries are kept even when pass_on is given, since the walk needs them to know
  // the level below.
  n.has_entries = !leaf || pass_on == nullptr;
  n.entries.clear();
  n.high_slot.clear();
  if (leaf) {
    // A leaf stores its high key in a fixed slot just past the room for its entries, so it can be
    // read even when the entries are faulty.
    const uint8_t* slot = node + kNodeHeaderSize + index.capacity.leaf_room;
    n.high_slot.assign(slot, slot + kl);
  }
  n.first_key.clear();
  n.clean = true;
  // Left uninitialised: it is read only once count is above 0, after the first entry has been
  // copied in.
  std::array<uint8_t, kMaxKeyLength> previous;
  int count = 0;
  EntryReader reader(format, {node + kNodeHeaderSize, used}, n.header.key_count);
  while (reader.next()) {
    const ExpandedEntry& e = reader.entry();
    if (count == 0) {
      // Entries must ascend strictly, so an equal key also clears clean. Once it is cleared,
      // further comparisons are skipped, as the flag can only go from true to false.
      n.first_key.assign(e.key.begin(), e.key.begin() + kl);
    } else if (n.clean && compare_key_bytes(e.key.data(), previous.data(), kl, index.key_type) <= 0) {
      n.clean = false;
    }
    std::copy(e.key.begin(), e.key.begin() + kl, previous.begin());
    if (n.has_entries) {
      n.entries.push_back(e);
    } else {
      (*pass_on)(e, count);
    }
    ++count;
  }
  // Entries that ascend stay within a leaf's high key when the last does;
  // a branch node's high key is its last entry.
  if (leaf && n.clean && count > 0 &&
      compare_key_bytes(previous.data(), n.high_slot.data(), kl, index.key_type) > 0) {
    n.clean = false;
  }
  // Without a last entry a branch node has no high key at all. An empty leaf stays clean, because
  // its high key is in the slot.
  if (!leaf && count == 0) n.clean = false;
  n.fault = reader.fault();
  // Entry numbers in messages count from 1.
  n.fault_entry = reader.number() + 1;
  n.entry_bytes = reader.end_offset();
  n.entry_count = static_cast<size_t>(count);
}

}  // namespace

void look_at_node(const uint8_t* node, const IndexFileView& file, const IndexView& index, NodeLook& n,
                  const LeafEntrySink* pass_on) {
  look_at(node, file, index, n, pass_on);
}

// With duplicates the position is the key's last four bytes: for a key_length of 12 they are bytes
// 8 to 11.
int32_t record_position(const ExpandedEntry& e, const IndexView& index) {
  return index.duplicates ? get_position_suffix(e.key.data() + index.key_length - 4) : e.pointer;
}

// Works from leaf.entries, so the leaf must have been looked at without pass_on. A leaf answered
// from the table has no entries there and would give no keys.
void leaf_keys(const NodeLook& leaf, const IndexView& index, int64_t leaf_number, const LeafKeySink& sink) {
  int entry = 0;
  for (const ExpandedEntry& e : leaf.entries)
    sink(index.member, leaf_number, entry++, e.key.data(), record_position(e, index));
}

// ------------------------------------------------------------- node table

void NodeTable::keep(const NodeLook& n, const IndexView& index) {
  // Must be called for nodes in file order, one push per node, because a node's number is its
  // index in table_.
  Entry e;
  e.header = n.header;
  // The offset has 32 bits, so the budget must keep keys_ below 4 GiB.
  e.keys = static_cast<uint32_t>(keys_.size());
  e.entry_count = static_cast<uint16_t>(n.entry_count);
  e.entry_bytes = static_cast<uint16_t>(n.entry_bytes);
  e.fault_entry = static_cast<uint16_t>(n.fault_entry);
  e.fault = n.fault;
  const size_t kl = static_cast<size_t>(index.key_length);
  if (n.header.leaf != 0) {
    // A leaf whose entries need a closer look is read again.
    if (n.clean) {
      // Only a clean leaf is marked as read; otherwise read_as stays -1 and look goes back to the
      // file. A leaf with a fault can still be clean, in which case the fault is kept in the
      // entry.
      e.read_as = static_cast<int8_t>(index.member);
      keys_.insert(keys_.end(), n.high_slot.begin(), n.high_slot.end());
      // An empty leaf has no first key and adds only its high key, so look must test entry_count
      // before reading a second key.
      keys_.insert(keys_.end(), n.first_key.begin(), n.first_key.end());
    }
  } else {
    // A branch node is kept whether clean or not, as all its readable entries are stored and
    // check_entries can compare them again.
    e.read_as = static_cast<int8_t>(index.member);
    for (const ExpandedEntry& entry : n.entries) {
      uint8_t pointer[4];
      // Each branch entry takes 4 + kl bytes, pointer first: with a key length of 10, entry 3
      // (from 0) starts 42 bytes after the node's offset.
      put_i32(pointer, entry.pointer);
      keys_.insert(keys_.end(), pointer, pointer + 4);
      keys_.insert(keys_.end(), entry.key.begin(), entry.key.begin() + static_cast<long>(kl));
    }
  }
  table_.push_back(e);
}

void NodeTable::read_nodes(const LeafKeySink& sink) {
  const size_t node_size = static_cast<size_t>(file_.node_size);
  // With 4,096-byte nodes a piece holds 64 of them. The lower bound of 1 keeps the loop advancing
  // when a node is larger than a piece, or when there are no nodes.
  const int64_t per_piece =
      std::max<int64_t>(1, std::min(file_.node_count, static_cast<int64_t>(kPieceBytes / node_size)));
  Bytes piece(static_cast<size_t>(per_piece) * node_size);
  NodeLook n;
  const IndexView* index = nullptr;
  int64_t number = 0;
  // Captures index and number by reference, so both must be set for the current node before
  // look_at runs.
  const auto pass_on = [&](const ExpandedEntry& e, int entry) {
    sink(index->member, number, entry, e.key.data(), record_position(e, *index));
  };
  for (int64_t first = 0; first < file_.node_count; first += per_piece) {
    const int64_t count = std::min(per_piece, file_.node_count - first);
    const int64_t got = file_.file->read_through(file_.node_position(first), piece.data(),
                                                 static_cast<size_t>(count) * node_size);
    for (int64_t k = 0; k < count; ++k) {
      // Both sizes only grow, so once this is false it stays false and table_ is an unbroken run
      // from node 0. The test precedes the node, so the last one kept may go past the budget.
      // Nodes after that are still looked at, as their leaf keys must reach the sink.
      const bool kept = table_.size() * sizeof(Entry) + keys_.size() < budget_;
      number = first + k;
      if ((k + 1) * static_cast<int64_t>(node_size) > got) {
        // Not read in order: read again by position when it is met.
        if (kept) table_.push_back(Entry{});
        continue;
      }
      const uint8_t* node = piece.data() + static_cast<size_t>(k) * node_size;
      const uint8_t member = node[kNodeMemberOffset];
      if (member >= indexes_.size() || !indexes_[member]) {
        // An empty entry holds the node's place; leaving it out would shift the numbers of all
        // later nodes.
        if (kept) table_.push_back(Entry{});
        continue;
      }
      index = &*indexes_[member];
      look_at(node, file_, *index, n, &pass_on);
      if (kept) keep(n, *index);
    }
  }
}

// The table answers only when the node was read as this same index. Key length and entry formats
// differ between indexes, so a node read as another one is decoded afresh with the index given.
NodeLook NodeTable::look(int32_t position, const IndexView& index) const {
  NodeLook n;
  const int64_t number = file_.node_number(position);
  if (number >= static_cast<int64_t>(table_.size()) ||
      table_[static_cast<size_t>(number)].read_as != index.member) {
    look_at_node(node_or_zeros(file_, position), file_, index, n);
    return n;
  }
  const Entry& e = table_[static_cast<size_t>(number)];
  const size_t kl = static_cast<size_t>(index.key_length);
  n.header = e.header;
  n.fault = e.fault;
  n.fault_entry = e.fault_entry;
  n.entry_bytes = e.entry_bytes;
  n.entry_count = e.entry_count;
  const uint8_t* keys = keys_.data() + e.keys;
  if (e.header.leaf != 0) {
    n.clean = true;
    n.has_entries = false;
    n.high_slot.assign(keys, keys + kl);
    // Only a leaf with entries stored a first key. For an empty one these bytes would belong to
    // the next node, or lie past the end of keys_.
    if (e.entry_count > 0) n.first_key.assign(keys + kl, keys + 2 * kl);
    return n;
  }
  n.has_entries = true;
  n.entries.resize(e.entry_count);
  // Only pointer and key are restored. clean stays false for a branch node, which does no harm to
  // the walk because check_entries goes by has_entries and compares every entry.
  for (size_t i = 0; i < e.entry_count; ++i, keys += 4 + kl) {
    n.entries[i].pointer = get_i32(keys);
    std::copy(keys + 4, keys + 4 + kl, n.entries[i].key.begin());
  }
  if (!n.entries.empty()) n.first_key = key_of(n.entries.front(), index.key_length);
  return n;
}

// -------------------------------------------------------------- tree walk

bool TreeCheck::run(int32_t root) {
  if (!file_.is_node(root)) {
    p_.add(where_, "root node position ", root, " is not a node of the file");
    return false;
  }
  Named top;
  // The root is treated as if a level above had named it with the MAX key, so that the top level
  // goes through the same code as the others.
  top.add(root, index_.max.data(), index_.key_length);
  Named above = std::move(top);
  for (int depth = 0;; ++depth) {
    // Depths 0 to 9 are allowed; the check at depth 10 stops a tree whose branch nodes keep
    // leading further down.
    if (depth >= kMostLevels) {
      p_.add(where_, "the tree has more than ", kMostLevels, " levels");
      return false;
    }
    Level level;
    level.name = where_ + ": level " + std::to_string(depth);
    level.depth = depth;
    // Points at above, which must therefore stay unchanged until chain_matches has finished with
    // this level.
    level.expected = &above;
    walk_level(level, above.positions.front());
    // chain_matches comes first because it also reports the differences gathered during the walk,
    // which would be lost if an incomplete level returned earlier.
    if (!chain_matches(level) || !level.whole) return false;
    if (level.leaf == 1) return true;
    above = std::move(level.children);
    if (above.positions.empty()) return false;  // reported as a branch node without entries
  }
}

// Position 0 ends the chain. A chain that loops ends too, because check_node refuses a node
// already marked in used_.
void TreeCheck::walk_level(Level& level, int32_t start) {
  int32_t previous = 0;
  Bytes previous_high;
  for (int32_t pos = start; pos != 0;) {
    Bytes high;
    int32_t right = 0;
    if (!check_node(level, pos, previous, previous_high, high, right)) {
      level.whole = false;
      return;
    }
    compare_with_above(level, pos, high);
    ++level.walked;
    previous = pos;
    previous_high = std::move(high);
    pos = right;
  }
}

// The chain's node number level.walked is the one the level above names
// there, with the high key its parent entry gives. What departs is said
// after the level's own problems; past the first node that is not the one
// named nothing more is compared.
void TreeCheck::compare_with_above(Level& level, int32_t pos, const Bytes& high) {
  const size_t i = level.walked;
  const Named& expected = *level.expected;
  // Nodes beyond those named are not reported one by one; chain_matches gives the difference in
  // count.
  if (level.mismatch || i >= expected.positions.size()) return;
  if (pos != expected.positions[i]) {
    level.against_above.add(level.name, "node ", i + 1, " of the sibling chain is ", pos,
                            " but the level above names ", expected.positions[i]);
    level.mismatch = true;
    return;
  }
  const size_t kl = static_cast<size_t>(index_.key_length);
  const uint8_t* parent_key = expected.keys.data() + i * kl;
  // The root has no parent entry, so its key is not compared here; its high key is held to MAX by
  // the rightmost-node test in check_node.
  if (level.depth > 0 && !std::equal(high.begin(), high.end(), parent_key)) {
    level.against_above.add(where_ + ": node " + std::to_string(pos), "high key ", hex(high),
                            " differs from its parent entry's key ", hex(parent_key, kl));
  }
}

// Checks the node at pos, met on the level's chain after previous (0: the
// first), and gives its high key and right sibling. False when the walk of
// the level cannot go on past it.
bool TreeCheck::check_node(Level& level, int32_t pos, int32_t previous, const Bytes& previous_high,
                           Bytes& high, int32_t& right) {
  if (!file_.is_node(pos)) {
    p_.add(level.name, "position ", pos,
           (previous == 0 ? " named by the level above" : " named as right sibling"),
           " is not a node of the file");
    return false;
  }
  const size_t number = static_cast<size_t>(file_.node_number(pos));
  // used_ is shared by the file's trees, so this also finds a node that an earlier tree has
  // reached.
  if (used_[number]) {
    p_.add(level.name, "node ", pos, " is reached a second time (a loop, or a node shared by two chains)");
    return false;
  }
  used_[number] = true;
  const std::string at = where_ + ": node " + std::to_string(pos);
  const NodeLook n = table_.look(pos, index_);
  const NodeHeader& h = n.header;
  if (h.member != index_.member) p_.add(at, "member byte is ", int{h.member}, ", not ", index_.member);
  if (h.leaf > 1) p_.add(at, "leaf flag is ", int{h.leaf}, ", neither 0 nor 1");
  const int leaf = h.leaf != 0 ? 1 : 0;
  // The first node of the chain decides whether the level is one of leaves or of branch nodes.
  if (level.leaf == -1) level.leaf = leaf;
  if (leaf != level.leaf) {
    p_.add(at, leaf ? "is a leaf" : "is a branch node", " on a level of ", leaf ? "branch nodes" : "leaves");
    return false;
  }
  const size_t room = leaf ? index_.capacity.leaf_room : index_.capacity.node_room;
  if (h.key_count < 0) p_.add(at, "key count is ", h.key_count);
  if (h.bytes_used > room) p_.add(at, "bytes_used ", h.bytes_used, " exceeds the room of ", room);
  if (n.fault != EntryFault::kNone) {
    p_.add(at, "entry ", n.fault_entry, " ", fault_text(n.fault));
    // The walk goes on along the chain so that later nodes are checked too, but run stops after
    // this level, since entries past the fault may name children that were not collected.
    level.whole = false;
  } else if (n.entry_bytes != h.bytes_used) {
    p_.add(at, "bytes_used is ", h.bytes_used, " but its ", h.key_count, " entries take ", n.entry_bytes);
  }
  if (leaf) {
    high = n.high_slot;
  } else if (!n.entries.empty()) {
    high = key_of(n.entries.back(), index_.key_length);
  } else {
    p_.add(at, "is a branch node without entries");
    return false;
  }
  // Leaves are linked both ways, so the first has 0 and each later one the node before it. Branch
  // nodes are linked only to the right and must hold 0.
  if (leaf ? h.left_sibling != previous : h.left_sibling != 0) {
    p_.add(at, "left sibling is ", h.left_sibling, ", not ", leaf ? previous : 0);
  }
  if (h.right_sibling == 0 && cmp(high, index_.max) != 0) {
    p_.add(at, "is the rightmost node of its level but its high key ", hex(high), " is not the MAX key");
  }
  if (previous != 0 && cmp(previous_high, high) >= 0) {
    p_.add(at, "high key ", hex(high), " is not above the high key of the node to its left");
  }
  check_entries(level, at, n, leaf != 0, previous, previous_high, high);
  if (leaf) {
    // Leaves are met from left to right, so the running count gives each its place in key order.
    leaves_.add(static_cast<int64_t>(number), leaves_met_++);
    keys_ += static_cast<int64_t>(n.entry_count);
    if (h.member != index_.member) others_.push_back(pos);
  }
  right = h.right_sibling;
  return true;
}

// The entries of a node ascend, above the node to its left and up to the
// node's high key; a branch node's go to the level below's expectation. A
// leaf that the table holds without its entries has entries that ascend up
// to its high key: only its first can fail.
void TreeCheck::check_entries(Level& level, const std::string& at, const NodeLook& n, bool leaf,
                              int32_t previous, const Bytes& previous_high, const Bytes& high) {
  const int kl = index_.key_length;
  if (!n.has_entries) {
    if (n.entry_count > 0 && previous != 0 && cmp(n.first_key, previous_high) <= 0) {
      p_.add(at, "entry 1 ", hex(n.first_key), " is not above the high key of the node to its left");
    }
    return;
  }
  const uint8_t* before = previous_high.data();
  for (size_t e = 0; e < n.entries.size(); ++e) {
    const uint8_t* key = n.entries[e].key.data();
    // previous_high is empty for the first node of a level, so it must not be compared when
    // previous is 0.
    if (e == 0 && previous != 0 && cmp(key, previous_high.data()) <= 0) {
      p_.add(at, "entry 1 ", hex(key, static_cast<size_t>(kl)),
             " is not above the high key of the node to its left");
    } else if (e > 0 && cmp(key, before) <= 0) {
      p_.add(at, "entry ", e + 1, " ", hex(key, static_cast<size_t>(kl)),
             " is not above the entry before it");
    }
    if (cmp(key, high.data()) > 0) {
      p_.add(at, "entry ", e + 1, " ", hex(key, static_cast<size_t>(kl)), " is above the node's high key");
    }
    // Children are added in entry order, node by node along the chain, which is the order in which
    // the next level's chain must meet them.
    if (!leaf) level.children.add(n.entries[e].pointer, key, kl);
    before = key;
  }
}

bool TreeCheck::chain_matches(Level& level) {
  p_.append(level.against_above);
  // After a mismatch the count is not compared, as the chain is already known to be a different
  // one.
  if (level.mismatch) return false;
  const size_t expected = level.expected->positions.size();
  // A walk that broke off has counted only part of the chain, so the count means something only
  // for a whole level. Three nodes walked where four are named is reported here, though each of
  // the three matched.
  if (level.whole && level.walked != expected) {
    p_.add(level.name, "the sibling chain holds ", level.walked, " nodes but the level above names ",
           expected);
    return false;
  }
  return true;
}

}  // namespace racelog::records
