/*
 * Turns raw index headers into layouts that the tree walk can use, and matches sorted index keys
 * with the data file's records. The view functions refuse a header only when nodes or keys could
 * not be located with it, while the check functions also report what differs from the definition.
 * For the matching, each key is packed into an item that starts with its record position.
 * KeyCrossCheck then runs the sorted items and the active records side by side: record() for each
 * record in ascending order of position, then finish() once, which is when the key problems are
 * handed over.
 */
#include "records/check/index_check.h"

#include <algorithm>
#include <cstring>

#include "records/base/endian.h"
#include "records/index/index_node.h"
#include "records/index/key_compare.h"

namespace racelog::records {

// An image gives a pointer into itself, but a file is copied into one shared buffer, so the bytes
// from a file hold only until the next call. A range that leaves the source gives null.
const uint8_t* ByteSource::at(int64_t position, size_t n) const {
  if (position < 0 || position + static_cast<int64_t>(n) > size()) return nullptr;
  if (bytes_) return bytes_->data() + position;
  buffer_.resize(n);
  return file_->read(position, buffer_.data(), n) ? buffer_.data() : nullptr;
}

int64_t ByteSource::read_through(int64_t position, uint8_t* out, size_t n) const {
  if (file_) return file_->read_through(position, out, n);
  if (position < 0 || position >= size()) return 0;
  const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size() - position));
  std::memcpy(out, bytes_->data() + position, take);
  return static_cast<int64_t>(take);
}

// Tests only what the position arithmetic of the nodes needs. The reasons are worded to follow the
// file's name.
std::optional<IndexFileView> index_file_view(const ByteSource& f, std::string& reason) {
  if (f.size() < kHeaderSize) {
    reason = "is " + std::to_string(f.size()) + " bytes long, shorter than its 64-byte header";
    return std::nullopt;
  }
  FileHeader host;
  host.decode(f.at(0, kHeaderSize));
  if (host.file_type != kIndexFile) {
    reason = "file type is " + std::to_string(host.file_type) + ", not 1 (index file)";
    return std::nullopt;
  }
  if (host.additional_indexes < 0 || host.additional_indexes > 31) {
    reason = "additional index count " + std::to_string(host.additional_indexes) + " lies outside 0..31";
    return std::nullopt;
  }
  if (host.node_size < 128 || host.node_size % 128 != 0) {
    reason = "node size " + std::to_string(host.node_size) + " is not a positive multiple of 128";
    return std::nullopt;
  }
  // Once this holds, the header of each member up to additional_indexes can be read. Two
  // additional indexes need three headers, 192 bytes.
  if (f.size() < int64_t{kHeaderSize} * (host.additional_indexes + 1)) {
    reason = "is too short for its " + std::to_string(host.additional_indexes + 1) + " headers";
    return std::nullopt;
  }
  IndexFileView v;
  v.file = &f;
  v.node_size = host.node_size;
  v.first_node = header_area_size(host.node_size, host.additional_indexes);
  // The logical end is the last byte's position, hence the + 1, and the file may be shorter than
  // it says. With nodes of 512 bytes from 512 on, a logical end of 2559 and a file of 2100 bytes,
  // the end is 2100 and the count is 3, not 4, so a node cut off by the end is left out.
  const int64_t end = std::min<int64_t>(int64_t{host.logical_end} + 1, f.size());
  v.node_count = std::max<int64_t>(0, (end - v.first_node) / v.node_size);
  return v;
}

// The key's length, type and duplicates flag are tested first, because the entry formats and
// capacities are worked out from them. The view takes its values from the header and not from the
// definition.
std::optional<IndexView> index_view(const FileHeader& h, int member, int node_size, std::string& reason) {
  IndexView v;
  v.member = member;
  v.key_length = h.key_length;
  v.key_type = h.key_type;
  v.duplicates = h.duplicates == 1;
  if (h.key_length < 1 || h.key_length > kMaxKeyLength) {
    reason = "key length " + std::to_string(h.key_length) + " lies outside 1..64";
    return std::nullopt;
  }
  if (!is_supported_key_type(h.key_type)) {
    reason = "key type " + std::to_string(h.key_type) + " is not a known key type";
    return std::nullopt;
  }
  if (h.duplicates > 1) {
    reason = "duplicates flag is " + std::to_string(h.duplicates) + ", neither 0 nor 1";
    return std::nullopt;
  }
  v.leaf_format = entry_format(h.key_length, h.key_type, v.duplicates, true);
  v.branch_format = entry_format(h.key_length, h.key_type, v.duplicates, false);
  if (!v.leaf_format.valid()) {
    reason = "key length " + std::to_string(h.key_length) + " leaves no room for the position suffix";
    return std::nullopt;
  }
  // The capacity is computed here, not taken from the header, so damaged capacity fields do not
  // reach the tree walk.
  v.capacity = index_capacity(node_size, h.key_length, h.key_type, v.duplicates);
  if (v.capacity.branch_capacity < 3 ||
      !leaf_high_key_fits(static_cast<size_t>(node_size), v.capacity.leaf_room,
                          static_cast<size_t>(h.key_length))) {
    reason = "nodes of " + std::to_string(node_size) + " bytes are too small for keys of " +
             std::to_string(h.key_length) + " bytes";
    return std::nullopt;
  }
  v.max.resize(static_cast<size_t>(h.key_length));
  max_key(h.key_type, h.key_length, v.max.data());
  return v;
}

namespace {

// Version, type (unless the caller reports it) and update mark of an index header.
void check_header_common(const FileHeader& h, bool check_type, const std::string& where, Problems& p) {
  if (h.version != kFormatVersion) p.add(where, "format version is ", h.version, ", not ", kFormatVersion);
  if (check_type && h.file_type != kIndexFile)
    p.add(where, "file type is ", h.file_type, ", not 1 (index file)");
  if (h.update_mark != 0) p.add(where, "update mark is set (0x", hex(&h.update_mark, 1), ")");
}

}  // namespace

// The header is checked as far as it can be read even when no view can be made. An empty result
// means that no node can be located, and host is filled only when the file holds a whole header.
std::optional<IndexFileView> check_index_host(const ByteSource& f, const FileSetDef& def,
                                              const std::string& name, Problems& p, FileHeader& host) {
  std::string reason;
  const std::optional<IndexFileView> file = index_file_view(f, reason);
  if (f.size() >= kHeaderSize) {
    host.decode(f.at(0, kHeaderSize));
    // The type is left out because index_file_view() tests it, and its reason is added further
    // down; testing it here would report it twice.
    check_header_common(host, false, name, p);
    if (host.member_number != 0) p.add(name, "member number of the first header is ", host.member_number);
    if (host.additional_indexes != def.index_count - 1) {
      p.add(name, "holds ", host.additional_indexes + 1, " indexes; the file set defines ", def.index_count);
    }
  }
  if (!file) {
    p.add(name, reason);
    return file;
  }
  // With the first node at 512 and nodes of 512 bytes, a logical end of 2559 gives a span of 2048,
  // four whole nodes, and 2558 is reported. A span of 0 is a file without nodes and passes.
  const int64_t span = int64_t{host.logical_end} + 1 - file->first_node;
  if (span < 0 || span % file->node_size != 0) {
    p.add(name, "logical end ", host.logical_end, " is not the end of a node");
  }
  if (int64_t{host.logical_end} + 1 > f.size()) {
    p.add(name, "is ", f.size(), " bytes long, shorter than its logical end ", host.logical_end, " + 1");
  }
  if (host.physical_end < host.logical_end) {
    p.add(name, "physical end ", host.physical_end, " is below the logical end ", host.logical_end);
  }
  return file;
}

std::optional<IndexView> check_index_header(const FileHeader& h, int m, const IndexDef& d,
                                            const IndexFileView& file, const std::string& where,
                                            Problems& p) {
  // The first header is the file's own, and check_index_host() has already looked at these fields
  // there.
  if (m > 0) {
    check_header_common(h, true, where, p);
    if (h.member_number != m) p.add(where, "member number is ", h.member_number, ", not ", m);
    if (h.additional_indexes != -1)
      p.add(where, "additional index count is ", h.additional_indexes, ", not -1");
    if (h.node_size != file.node_size) {
      p.add(where, "node size is ", h.node_size, ", the file's is ", file.node_size);
    }
  }
  // A difference from the definition is reported but does not stop the check: the view follows the
  // header, so the tree can still be walked as it was written.
  if (h.key_length != d.key_length) p.add(where, "key length is ", h.key_length, "; defined ", d.key_length);
  // Both sides are compared and shown as an unsigned byte, so a defined type of -1 counts as 255.
  if (h.key_type != static_cast<uint8_t>(d.key_type)) {
    p.add(where, "key type is ", int{h.key_type}, "; defined ", d.key_type & 0xFF);
  }
  if (h.duplicates != d.duplicates) {
    p.add(where, "duplicates flag is ", int{h.duplicates}, "; defined ", d.duplicates);
  }
  std::string reason;
  const std::optional<IndexView> index = index_view(h, m, file.node_size, reason);
  if (!index) {
    p.add(where, reason);
    return index;
  }
  const IndexCapacity& c = index->capacity;
  if (h.node_room != c.node_room || h.leaf_room != c.leaf_room || h.leaf_capacity != c.leaf_capacity ||
      h.branch_capacity != c.branch_capacity) {
    p.add(where, "capacity fields (node room ", h.node_room, ", leaf room ", h.leaf_room, ", leaf capacity ",
          h.leaf_capacity, ", branch capacity ", h.branch_capacity,
          ") differ from those of its node size "
          "and key (",
          c.node_room, ", ", c.leaf_room, ", ", c.leaf_capacity, ", ", c.branch_capacity, ")");
  }
  return index;
}

// Writes the leaf's number in 4 bytes, the entry in 2 and then the kept key bytes. The record
// position stands in front of these in the whole item, so readers of an item find the leaf at 4
// and the entry at 8.
void put_key_item_rest(int64_t leaf_number, int entry, const uint8_t* key, const IndexView& index,
                       uint8_t* rest) {
  put_i32(rest, static_cast<int32_t>(leaf_number));
  put_u16(rest + 4, static_cast<uint16_t>(entry));
  std::memcpy(rest + 6, key, kept_key_bytes(index));
}

// Undoes the packing: with duplicates the suffix was left out because it repeats the item's
// position, and it is put back from there. The key buffer must have room for the full key length.
void item_key(const uint8_t* item, const IndexView& index, uint8_t* key) {
  const size_t kept = kept_key_bytes(index);
  std::memcpy(key, item + kKeyItemKey, kept);
  if (index.duplicates) put_position_suffix(key + kept, PositionSorter::position_of(item));
}

void TreeLeaves::reset(int64_t node_count) {
  on_tree.assign(static_cast<size_t>(node_count), false);
  rank.clear();
  // Above this size the ranks are left out to save memory. An empty rank is the sign for that,
  // which add() and unmatched() both test.
  if (node_count <= kMostRankedNodes) rank.assign(static_cast<size_t>(node_count), 0);
}

// The number must be below the node_count given to reset(), which therefore has to come first.
void TreeLeaves::add(int64_t number, uint32_t place) {
  on_tree[static_cast<size_t>(number)] = true;
  if (!rank.empty()) rank[static_cast<size_t>(number)] = place;
}

// ------------------------------------------------------- key cross-check

namespace {

// Whether n bytes at a and b are the same: for a key's few bytes, quicker
// than a call of memcmp.
bool same_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  // Compares eight bytes at a time, then the rest singly: 13 bytes take one step of eight and five
  // of one. The copies into x and y allow for addresses that are not aligned.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

KeyCrossCheck::KeyCrossCheck(const IndexDef& d, const IndexView& index, const DataLayout& data,
                             PositionSorter& keys, const TreeLeaves& leaves, const std::string& where)
    : def_(d),
      index_(index),
      data_(data),
      keys_(keys),
      leaves_(leaves),
      where_(where),
      recipe_(key_recipe_of(d)),
      built_(kMaxKeyLength),
      key_(kMaxKeyLength) {}

// Gives the current item without using it up; a caller moves on by setting item_ to null, as the
// loops below do in their step. Keys from leaves that the tree's walk did not reach are passed
// over, so left-over nodes do not count as keys of the index.
const uint8_t* KeyCrossCheck::peek() {
  while (item_ == nullptr) {
    const uint8_t* item = keys_.next();
    if (item == nullptr) return nullptr;
    if (leaves_.has(get_i32(item + 4))) item_ = item;
  }
  return item_;
}

std::string KeyCrossCheck::key_text(const uint8_t* item) {
  item_key(item, index_, key_.data());
  return "key " + hex(key_.data(), static_cast<size_t>(index_.key_length));
}

void KeyCrossCheck::unmatched(const uint8_t* item, std::string line) {
  item_key(item, index_, key_.data());
  const uint8_t* key = key_.data();
  const int32_t leaf = get_i32(item + 4);
  // The leaf's rank fills the upper half and the entry the lower, so one comparison sorts by leaf
  // and then by entry. Rank 3 and entry 5 give 12884901893. Without ranks each place is 0 and the
  // key decides.
  const uint64_t place =
      leaves_.rank.empty() ? 0 : uint64_t{leaves_.rank[static_cast<size_t>(leaf)]} << 32 | get_u16(item + 8);
  // The key is copied because key_ is written again for the next item.
  unmatched_.push_back({place, Bytes(key, key + index_.key_length), PositionSorter::position_of(item),
                        where_ + ": " + std::move(line)});
  // Trimming only at twice the limit bounds the memory and spares a sort for each key. A key
  // dropped here already has kMostProblems keys ahead of it, so it could not have been among the
  // first ones at the end.
  if (unmatched_.size() >= 2 * kMostProblems) trim_unmatched(kMostProblems);
}

// Keeps the first `keep` unmatched keys in the order of the leaf level
// (without the leaves' places, in key order).
void KeyCrossCheck::trim_unmatched(size_t keep) {
  const auto before = [&](const Unmatched& a, const Unmatched& b) {
    if (a.place != b.place) return a.place < b.place;
    const int c = compare_key_bytes(a.key.data(), b.key.data(), index_.key_length, index_.key_type);
    return c != 0 ? c < 0 : a.position < b.position;
  };
  std::stable_sort(unmatched_.begin(), unmatched_.end(), before);
  if (unmatched_.size() > keep) {
    // The dropped keys are still counted, so that finish() can add them to the total.
    unmatched_dropped_ += unmatched_.size() - keep;
    unmatched_.resize(keep);
  }
}

void KeyCrossCheck::record(int32_t position, const uint8_t* record) {
  const size_t kept = kept_key_bytes(index_);
  // Items below this position belong to no active record, or an earlier call would have used them
  // up. With active records at 64 and 192, a key that names 128 is reported when 192 arrives.
  for (const uint8_t* item; (item = peek()) != nullptr && PositionSorter::position_of(item) < position;
       item_ = nullptr) {
    unmatched(item, key_text(item) + " names position " + std::to_string(PositionSorter::position_of(item)) +
                        ", which holds no active record");
  }
  const size_t reclen = static_cast<size_t>(data_.record_length);
  // A positive n is the length of the built key, and 0 stands for a null key, which must not be in
  // the index.
  const int n = build_key_bytes(recipe_, std::span<const uint8_t>(record, reclen), reclen, position, built_);
  uint32_t found = 0;
  for (const uint8_t* item; (item = peek()) != nullptr && PositionSorter::position_of(item) == position;
       item_ = nullptr) {
    // A wrong key is counted too, so a record whose only key is wrong gets the line about that key
    // and not a second one about a missing key.
    ++found;
    // The position suffix that an item leaves out is this record's, as
    // the built key's is.
    if (n != def_.key_length || !same_bytes(item + kKeyItemKey, built_.data(), kept)) {
      unmatched(item, key_text(item) + " of the record at " + std::to_string(position) +
                          " is not the key built from that record" +
                          (n > 0 ? " (" + hex(built_.data(), static_cast<size_t>(n)) + ")" : std::string()));
    }
  }
  // Comes after the loops above on purpose: the record's items have to be used up and reported
  // even when counting has stopped.
  if (counts_stopped_) return;
  if (n == kUnbuildableKey) {
    record_problems.add(where_, "its definition cannot build keys from records of ", data_.record_length,
                        " bytes");
    // The definition would fail in the same way for each further record, so it is reported once
    // and the counts end here.
    counts_stopped_ = true;
  } else if (n == 0 && found > 0) {
    record_problems.add(where_, "the record at ", position, " has a null key but ", found,
                        " keys in the index");
  } else if (n > 0 && found != 1) {
    record_problems.add(where_, "the record at ", position, " has ", found, " keys in the index, not 1");
  }
}

// To be called after the last record: what is left names positions beyond it. Only now do the
// unmatched keys become problem lines, sorted and cut to the limit, with the dropped ones added as
// a number.
void KeyCrossCheck::finish() {
  for (const uint8_t* item; (item = peek()) != nullptr; item_ = nullptr) {
    unmatched(item, key_text(item) + " names position " + std::to_string(PositionSorter::position_of(item)) +
                        ", which holds no active record");
  }
  trim_unmatched(kMostProblems);
  for (Unmatched& u : unmatched_) key_problems.add_line(std::move(u.line));
  key_problems.count_more(unmatched_dropped_);
  unmatched_.clear();
}

}  // namespace racelog::records
