#include "records/index/node_insert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "records/file/file_level.h"
#include "records/index/index_errors.h"
#include "records/index/index_insert.h"
#include "records/index/key_compare.h"
#include "records/index/node_entry.h"

namespace racelog::records {

namespace {

// An entry about to go into a node: its expanded key, pointer, counts and
// stored length.
struct NewEntry {
  const uint8_t* key;
  int32_t pointer;
  int lead;
  int pad;
  int length;
};

// Appends e after the node's last entry; the cursor goes onto it, where
// ascending keys continue. The new bytes used, or 0 for no room (damage).
size_t append_entry(NodeBuffer& b, const NewEntry& e) {
  const EntryFormat& f = b.format;
  const std::span<uint8_t> room = key_room(b);
  const size_t used = b.header.bytes_used;
  // The limit is the buffer's room, not max bytes: a node may overflow here and be split
  // afterwards.
  if (used + static_cast<size_t>(e.length) > room.size()) return 0;
  write_entry(f, e.key, e.pointer, e.lead, e.pad, room.subspan(used));
  NodeCursor& c = b.cursor;
  // The header still has the old count, which insert_entry raises after this returns.
  c.entry = b.header.key_count + 1;
  c.at.offset = used;
  c.at.length = static_cast<size_t>(e.length);
  c.at.lead = e.lead;
  c.at.pad = e.pad;
  c.at.pointer = f.pointer_prefix ? e.pointer : 0;
  std::memcpy(c.at.key.data(), e.key, static_cast<size_t>(f.key_length));
  return used + static_cast<size_t>(e.length);
}

// Puts e in front of F, the cursor entry, whose lead count becomes what it
// shares with e (last: the search's comparison with F), kept within both
// invariants: never more than e's non-space bytes. The cursor stays on F.
// The new bytes used, or 0 for no room (damage).
size_t insert_before_cursor(NodeBuffer& b, const NewEntry& e, int last) {
  const EntryFormat& f = b.format;
  const int v = f.value_length();
  const std::span<uint8_t> room = key_room(b);
  uint8_t* area = b.key_area();
  NodeCursor& c = b.cursor;
  const size_t used = b.header.bytes_used;
  const size_t f_offset = c.at.offset;
  const size_t f_length = c.at.length;
  int f_lead = c.at.lead;
  if (f.lead_count) {
    int shared = std::abs(last) - 1;
    shared = std::min(shared, v - c.at.pad);
    shared = std::min(shared, v - e.pad);
    if (shared > c.at.lead) {
      // More shared bytes than the new entry holds: the entries on disk
      // and the search's comparisons disagree.
      if (shared - c.at.lead > e.length) return 0;
      f_lead = shared;
    } else {
      f_lead = std::min(c.at.lead, v - e.pad);
    }
  }
  const size_t new_f_length = static_cast<size_t>(entry_length(f, f_lead, c.at.pad));
  const size_t tail = f_offset + f_length;
  const size_t new_used = used + static_cast<size_t>(e.length) + new_f_length - f_length;
  if (new_used > room.size()) return 0;
  if (f_lead == c.at.lead) {
    std::memmove(area + f_offset + e.length, area + f_offset, used - f_offset);
  } else {
    // Rewritten from its expanded key, which the cursor holds.
    std::memmove(area + f_offset + e.length + new_f_length, area + tail, used - tail);
    write_entry(f, c.at.key.data(), c.at.pointer, f_lead, c.at.pad,
                room.subspan(f_offset + static_cast<size_t>(e.length)));
  }
  write_entry(f, e.key, e.pointer, e.lead, e.pad, room.subspan(f_offset));
  c.entry += 1;
  c.at.offset = f_offset + static_cast<size_t>(e.length);
  c.at.length = new_f_length;
  c.at.lead = f_lead;
  return new_used;
}

}  // namespace

int insert_entry(IndexLevelState& /*layer*/, NodeBuffer& b, const uint8_t* key, int32_t pointer,
                 const SearchState& state, bool append) {
  const EntryFormat& f = b.format;
  const int v = f.value_length();
  const int last = append ? 0 : state.last_comparison;
  // A search that stopped at an entry below the key, or at one equal to it
  // in a node it then walked on from: keys on disk out of order.
  if (last > 0 || state.shared < 0) return Failure{index_error::kDamagedIndex};

  const int pad = pad_count_of(f, key);
  int lead = 0;
  if (f.lead_count && state.shared > 1) {
    lead = std::min(state.shared - 1, v - pad);
    if (f.pad_count) lead = std::min(lead, v - state.previous_pad);
  }
  const NewEntry e{key, pointer, lead, pad, entry_length(f, lead, pad)};
  const size_t new_used = append ? append_entry(b, e) : insert_before_cursor(b, e, last);
  if (new_used == 0) return Failure{index_error::kDamagedIndex};
  b.header.bytes_used = static_cast<uint16_t>(new_used);
  b.header.key_count = static_cast<int16_t>(b.header.key_count + 1);
  return 0;
}

Result<int> split_point(const NodeBuffer& b, int m, int split_mode) {
  const int mode_k = split_mode == kSplitHalf        ? m / 2
                     : split_mode == kSplitAscending ? static_cast<int>(6LL * m / 7)
                                                     : m / 7 + 1;
  const int half_k = m / 2;
  const size_t used = b.header.bytes_used;
  const size_t max = static_cast<size_t>(b.max_bytes);
  if (!b.format.compressed()) {
    // Entries of one length: entry k + 1 starts at k * length and moves
    // whole, so a point k fits when both sides stay within max bytes.
    const size_t length = static_cast<size_t>(b.format.full_length());
    if (used != static_cast<size_t>(m) * length) return Failure{index_error::kDamagedIndex};
    const auto fits = [&](int point) {
      return point >= 1 && point <= m - 1 && static_cast<size_t>(point) * length <= max &&
             used - static_cast<size_t>(point) * length <= max;
    };
    int last_fit = m - 1;
    while (last_fit >= 1 && !fits(last_fit)) --last_fit;
    const int k = fits(mode_k) ? mode_k : fits(half_k) ? half_k : last_fit;
    if (k < 1) return Failure{index_error::kDamagedIndex};
    return k;
  }
  bool mode_fits = false;
  bool half_fits = false;
  int last_fit = 0;
  EntryReader reader(b.format, {b.key_area(), used}, m);
  while (reader.next()) {
    const int j = reader.number();
    if (j < 2) continue;
    const ExpandedEntry& e = reader.entry();
    const size_t right = used - e.offset - e.length + static_cast<size_t>(entry_length(b.format, 0, e.pad));
    if (e.offset > max || right > max) continue;
    if (j - 1 == mode_k) mode_fits = true;
    if (j - 1 == half_k) half_fits = true;
    last_fit = j - 1;
  }
  if (reader.fault() != EntryFault::kNone || reader.number() != m) {
    return Failure{index_error::kDamagedIndex};
  }
  const int k = mode_fits ? mode_k : half_fits ? half_k : last_fit;
  if (k == 0) return Failure{index_error::kDamagedIndex};
  return k;
}

Result<SplitChoice> choose_split(IndexLevelState& layer, NodeBuffer& n, int m, int split_mode, uint8_t* sep) {
  const Result<int> point = split_point(n, m, split_mode);
  if (!point.ok()) return point.failure();
  SplitChoice choice;
  choice.k = point.value();
  if (int rc = move_cursor(layer, n, choice.k)) return Failure{rc};
  // Copied before the cursor moves on to entry k + 1 and its key is replaced.
  std::memcpy(sep, cursor_key(n), static_cast<size_t>(n.format.key_length));
  if (int rc = move_cursor(layer, n, choice.k + 1)) return Failure{rc};
  choice.first = n.cursor.at;
  return choice;
}

void divide_node(NodeBuffer& n, NodeBuffer& r, int m, int k, const ExpandedEntry& first, const uint8_t* sep,
                 const uint8_t* saved_high) {
  const size_t key_length = static_cast<size_t>(n.format.key_length);
  const int first_length = write_entry(r.format, first.key.data(), first.pointer, 0, first.pad, key_room(r));
  const size_t rest = first.offset + first.length;
  std::memcpy(r.key_area() + first_length, n.key_area() + rest, n.header.bytes_used - rest);
  r.header.bytes_used =
      static_cast<uint16_t>(static_cast<size_t>(first_length) + (n.header.bytes_used - rest));
  n.header.bytes_used = static_cast<uint16_t>(first.offset);
  n.cursor.clear();
  if (n.is_leaf()) {
    std::memcpy(r.high_key(), saved_high, key_length);
    std::memcpy(n.high_key(), sep, key_length);
    r.header.left_sibling = n.position;
  }
  r.header.right_sibling = n.header.right_sibling;
  n.header.right_sibling = r.position;
  r.header.key_count = static_cast<int16_t>(m - k);
  n.header.key_count = static_cast<int16_t>(k);
}

void first_leaf_entry(NodeBuffer& b, const uint8_t* key, int32_t pointer) {
  const int length = encode_entry(b.format, key, pointer, nullptr, key_room(b));
  b.header.bytes_used = static_cast<uint16_t>(length);
  max_key(b.key_type, b.format.key_length, b.high_key());
  b.header.key_count = 1;
}

void root_entries(NodeBuffer& root, const uint8_t* sep, int32_t n_position, int32_t r_position) {
  const EntryFormat& f = root.format;
  uint8_t max[kMaxKeyLength];
  max_key(root.key_type, f.key_length, max);
  const std::span<uint8_t> room = key_room(root);
  const int sep_pad = pad_count_of(f, sep);
  const int max_pad = pad_count_of(f, max);
  const int first = write_entry(f, sep, n_position, 0, sep_pad, room);
  // The second entry is compressed against the separator, so its lead is limited by the pads of
  // both keys.
  const int lead = lead_count_for(f, max, max_pad, sep, sep_pad);
  const int second = write_entry(f, max, r_position, lead, max_pad, room.subspan(static_cast<size_t>(first)));
  root.header.bytes_used = static_cast<uint16_t>(first + second);
  root.header.key_count = 2;
}

}  // namespace racelog::records
