/*
 * Checks the data file and index file of a set against its definition and against each other, and
 * gathers what is wrong as lines of text. The data file goes first: its header gives the slots, a
 * walk marks the active ones, and the free-record chain is followed over them. The index check
 * uses that scan to compare each tree's leaf keys with the records, after walking the tree level
 * by level. Damage that leaves later steps meaningful is reported and passed over; damage that
 * makes positions or lengths unusable ends that part. A second path reads one index's keys and
 * reports only success or failure.
 */
#include "records/check/file_set_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>

#include "records/check/file_image.h"
#include "records/base/endian.h"
#include "records/file/file_header.h"
#include "records/index/index_node.h"
#include "records/index/key_build.h"
#include "records/index/key_compare.h"
#include "records/index/node_entry.h"

namespace racelog::records {

namespace {

// A badly damaged file could yield a problem per slot or key; past this many
// the rest are only counted.
constexpr size_t kMostProblems = 200;
// A tree has at most nine branch levels above its leaves.
constexpr int kMostLevels = 10;

using Bytes = std::vector<uint8_t>;

std::string hex(const uint8_t* p, size_t n) { return hex_bytes(p, n); }
std::string hex(const Bytes& v) { return hex_bytes(v.data(), v.size()); }

// Writes the problem lines straight into the caller's vector, which must outlive it. Past the
// limit a problem is counted without being formatted, so finish has to come after the last add for
// that count to appear in the list.
class Problems {
 public:
  explicit Problems(std::vector<std::string>& out) : out_(out) {}

  template <typename... Parts>
  void add(const std::string& where, const Parts&... parts) {
    if (out_.size() >= kMostProblems) {
      ++suppressed_;
      return;
    }
    std::ostringstream s;
    s << where << ": ";
    (s << ... << parts);
    out_.push_back(s.str());
  }

  void finish() {
    if (suppressed_ > 0) out_.push_back("... and " + std::to_string(suppressed_) + " further problems");
  }

 private:
  std::vector<std::string>& out_;
  size_t suppressed_ = 0;
};

// What kept a file from being read, with the operating system's reason
// when it gave one.
std::string image_failure(ImageResult r, const std::string& reason) {
  const std::string because = reason.empty() ? "" : ": " + reason;
  switch (r) {
    case ImageResult::kCannotOpen:
      return "cannot be opened" + because;
    case ImageResult::kReadFailed:
      return "cannot be read" + because;
    case ImageResult::kTooLarge:
      return "is too large for a file of this layer";
    case ImageResult::kRead:
      break;
  }
  return "";
}

// ---------------------------------------------------------------- data file

struct DataScan {
  // While this is false the other fields keep their defaults, and active_slot answers nothing for
  // any position.
  bool walked = false;  // the slots could be walked
  const PositionedFile* file = nullptr;
  int32_t first = 0;
  int record_length = 0;
  int64_t slots = 0;  // slots up to the logical end that lie in the file
  // Indexed by slot number. False for a slot with the delete mark and also for one whose record is
  // cut short by the end of the file.
  std::vector<bool> active;

  // Turns a record position from an index into a slot number, or nothing when no active record
  // starts there. If first were 128 and the record length 100, position 328 would be slot 2 and
  // position 330 no slot at all.
  std::optional<int64_t> active_slot(int32_t position) const {
    if (!walked || position < first || (position - first) % record_length != 0) return std::nullopt;
    const int64_t slot = (position - first) / record_length;
    if (slot >= slots || !active[static_cast<size_t>(slot)]) return std::nullopt;
    return slot;
  }
};

// The header of a data file, read into h: the number of record slots up to
// its logical end that lie in the file, or nothing when they cannot be
// walked.
std::optional<int64_t> data_slot_count(const PositionedFile& f, const FileSetDef& def, const std::string& where,
                                       Problems& p, FileHeader& h) {
  uint8_t header[kHeaderSize];
  if (f.size() < kHeaderSize || !f.read(0, header, kHeaderSize)) {
    p.add(where, "is ", f.size(), " bytes long, shorter than its ", kHeaderSize, "-byte header");
    return std::nullopt;
  }
  // Below, a return of nothing means that the slots cannot be located. Other mismatches are
  // reported and the walk still takes place.
  h.decode(header);
  if (h.version != kFormatVersion) p.add(where, "format version is ", h.version, ", not ", kFormatVersion);
  if (h.file_type != kFixedDataFile) {
    p.add(where, "file type is ", h.file_type, ", not ", kFixedDataFile, " (fixed-length data file)");
    return std::nullopt;
  }
  if (h.update_mark == kMarkCompacted) {
    p.add(where, "update mark is \"c\": the file was compacted and its indexes must be rebuilt");
  } else if (h.update_mark != 0) {
    p.add(where, "update mark is set (0x", hex(&h.update_mark, 1), "): an unfinished rebuild or other damage");
  }
  if (h.node_size != 0) p.add(where, "node size is ", h.node_size, "; a data file has 0");
  if (h.additional_indexes != 0 || h.member_number != 0) {
    p.add(where, "claims additional indexes (", h.additional_indexes, ") or a member number (",
          h.member_number, ")");
  }
  // A length other than the defined one does not stop the check: the slots are walked by the
  // length that the file itself gives.
  if (h.record_length != def.record_length) {
    p.add(where, "record length is ", h.record_length, "; the file set defines ", def.record_length);
  }
  // A deleted slot holds the delete mark in its first byte and the next link of the free-record
  // chain in the four bytes after it, so no slot can be shorter than 5 bytes.
  if (h.record_length < 5) {
    p.add(where, "record length ", h.record_length, " is below 5");
    return std::nullopt;
  }
  const int reclen = h.record_length;
  const int32_t first = first_record_position(h.record_length);
  if (h.physical_end < h.logical_end) {
    p.add(where, "physical end ", h.physical_end, " is below the logical end ", h.logical_end);
  }
  // A file without records ends at first - 1, which gives a span of 0 and no slots; only an end
  // before that is damage.
  if (h.logical_end < first - 1) {
    p.add(where, "logical end ", h.logical_end, " lies before the first record slot at ", first);
    return std::nullopt;
  }
  // Widened before the addition, because a logical end of INT32_MAX plus 1 does not fit an
  // int32_t.
  const int64_t span = int64_t{h.logical_end} + 1 - first;
  if (span % reclen != 0) {
    p.add(where, "logical end ", h.logical_end, " is not the end of a record slot");
  }
  int64_t slots = span / reclen;
  if (int64_t{h.logical_end} + 1 > static_cast<int64_t>(f.size())) {
    p.add(where, "is ", f.size(), " bytes long, shorter than its logical end ", h.logical_end, " + 1");
    // Rounded up, so that a slot of which only the beginning lies in the file is still visited.
    // With first 128, record length 100 and a file of 1,000 bytes this gives 9 slots, the ninth
    // having 72 bytes from 928 on. The first byte of each counted slot is therefore readable.
    slots = std::min<int64_t>(slots, (static_cast<int64_t>(f.size()) - first + reclen - 1) / reclen);
    // A file that ends before its first slot can make the count negative.
    slots = std::max<int64_t>(slots, 0);
  }
  return slots;
}

// Marks the active slots in scan and checks the entry count against them.
// Returns the number of slots that carry the delete mark.
int64_t walk_slots(const PositionedFile& f, const FileHeader& h, DataScan& scan, const std::string& where,
                   Problems& p) {
  // The slot count comes from data_slot_count, which bounds it by the file's size, so a damaged
  // logical end cannot ask for a huge vector here.
  scan.active.assign(static_cast<size_t>(scan.slots), false);
  int64_t active = 0;
  int64_t marked = 0;
  for (int64_t k = 0; k < scan.slots; ++k) {
    const int64_t pos = scan.first + k * scan.record_length;
    // The mark is looked at before the length, so a deleted slot cut short by the end of the file
    // still counts as marked. An active record cut short stays out of both counts, and an index
    // key that names it is later reported as naming no active record.
    if (f[pos] == kDeleteMark) {
      ++marked;
    } else if (pos + scan.record_length > static_cast<int64_t>(f.size())) {
      p.add(where, "the active record at ", pos, " is cut short by the end of the file");
    } else {
      scan.active[static_cast<size_t>(k)] = true;
      ++active;
    }
  }
  if (h.entry_count != active) {
    p.add(where, "entry count is ", h.entry_count, " but ", active, " records are active");
  }
  return marked;
}

// Free-record chain: every link a slot start up to the logical end, with
// the delete mark, each slot at most once; a whole chain holds every marked
// slot.
void check_free_chain(const PositionedFile& f, const FileHeader& h, const DataScan& scan, int64_t marked,
                      const std::string& where, Problems& p) {
  const int32_t first = scan.first;
  const int reclen = scan.record_length;
  std::vector<bool> on_chain(static_cast<size_t>(scan.slots), false);
  int64_t chain = 0;
  bool chain_whole = true;
  // The order of the tests matters: range and alignment come before the slot number, and the slot
  // number is known to be below scan.slots before it indexes on_chain or the file is read. A head
  // of 0 is an empty chain.
  for (int32_t pos = h.free_chain_head; pos != 0;) {
    const std::string link = "free-record chain: link " + std::to_string(chain + 1) + " (" +
                             std::to_string(pos) + ")";
    if (pos < first || pos > h.logical_end) {
      p.add(where, link, " lies outside the record slots ", first, "..", h.logical_end);
    } else if ((pos - first) % reclen != 0) {
      p.add(where, link, " is not the start of a record slot");
    } else if ((pos - first) / reclen >= scan.slots) {
      // The logical end can lie further on than the slots counted, as when the file is shorter
      // than its header says.
      p.add(where, link, " lies past the last record slot in the file");
    } else if (on_chain[static_cast<size_t>((pos - first) / reclen)]) {
      p.add(where, link, " loops back to a slot already on the chain");
    } else if (f[pos] != kDeleteMark) {
      // Such a link stops the walk, since the bytes after the first one of an unmarked slot are
      // record data and not a next link.
      p.add(where, link, " names a slot without the delete mark");
    } else if (int64_t{pos} + 5 > f.size()) {
      p.add(where, link, " is cut short by the end of the file");
    } else {
      // Marking the slot is what bounds the walk: each step takes a slot not met before, so there
      // are at most scan.slots steps even on a circular chain.
      on_chain[static_cast<size_t>((pos - first) / reclen)] = true;
      ++chain;
      uint8_t next[4];
      f.read(int64_t{pos} + 1, next, 4);
      pos = get_i32(next);
      continue;
    }
    // Reached only from a bad link, as a good one continues above. The rest of the chain is then
    // unknown, and comparing its length with the marked slots would report the same damage again.
    chain_whole = false;
    break;
  }
  if (chain_whole && chain != marked) {
    p.add(where, marked, " slots carry the delete mark but ", chain, " are on the free-record chain");
  }
}

// The scan keeps a pointer to f, so f must stay open for as long as the scan is used. When the
// header gives no slots, the scan goes back with walked false and the index check leaves out its
// comparison with the records.
DataScan check_data_file(const PositionedFile& f, const FileSetDef& def, const std::string& where, Problems& p) {
  DataScan scan;
  scan.file = &f;
  FileHeader h;
  const std::optional<int64_t> slots = data_slot_count(f, def, where, p, h);
  if (!slots) return scan;
  scan.walked = true;
  // Taken from the file's own record length, as in data_slot_count, so that the slot count and the
  // slot positions agree.
  scan.first = first_record_position(h.record_length);
  scan.record_length = h.record_length;
  scan.slots = *slots;
  const int64_t marked = walk_slots(f, h, scan, where, p);
  check_free_chain(f, h, scan, marked, where, p);
  return scan;
}

// --------------------------------------------------------------- index file

// The bytes of an index file: whole in memory (a caller's image) or read
// by position (the checker's own, bounded in memory).
class ByteSource {
 public:
  explicit ByteSource(const Bytes& bytes) : bytes_(&bytes) {}
  explicit ByteSource(const PositionedFile& file) : file_(&file) {}
  int64_t size() const { return bytes_ ? static_cast<int64_t>(bytes_->size()) : file_->size(); }
  // The n bytes at position, valid until the next call; nullptr when they
  // do not all lie in the file.
  const uint8_t* at(int64_t position, size_t n) const {
    // Refusing the range here serves both sources. For an image in memory it is the only thing
    // that keeps the pointer inside the vector.
    if (position < 0 || position + static_cast<int64_t>(n) > size()) return nullptr;
    if (bytes_) return bytes_->data() + position;
    // The one buffer is reused by the next call, so a caller must decode or copy what it needs
    // before it asks for other bytes.
    buffer_.resize(n);
    return file_->read(position, buffer_.data(), n) ? buffer_.data() : nullptr;
  }

 private:
  // Each constructor sets one of these two pointers, and bytes_ being null is what selects the
  // file. Neither source is owned.
  const Bytes* bytes_ = nullptr;
  const PositionedFile* file_ = nullptr;
  mutable Bytes buffer_;
};

// The geometry shared by all indexes of an index file.
struct IndexFileView {
  const ByteSource* file = nullptr;
  int node_size = 0;
  int32_t first_node = 0;
  int64_t node_count = 0;  // whole nodes up to the logical end that lie in the file

  // True when position names the start of a node of this file.
  bool is_node(int32_t position) const {
    // The range test comes first because the remainder of a position before first_node could be 0
    // as well. With first_node 512 and node size 512, position 1,536 is node 2, and it is accepted
    // only if node_count is at least 3.
    if (position < first_node || (position - first_node) % node_size != 0) return false;
    return (position - first_node) / node_size < node_count;
  }
  // Counts from 0 and serves as the index into the vectors of nodes already met, which have
  // node_count elements. The position must have passed is_node.
  int64_t node_number(int32_t position) const { return (position - first_node) / node_size; }
  // The node at position (which is_node accepts), valid until the next read.
  const uint8_t* node(int32_t position) const { return file->at(position, static_cast<size_t>(node_size)); }
};

// One index's fields as its header gives them, when they can be used to
// read its nodes.
struct IndexView {
  // The values come from the index's header and not from its definition, so a tree that disagrees
  // with the definition can still be read by its own geometry.
  int member = 0;
  int key_length = 0;
  int key_type = 0;
  bool duplicates = false;
  IndexCapacity capacity;
  EntryFormat leaf_format;
  EntryFormat branch_format;
  Bytes max;
};

// Reads the geometry of an index file; nullopt (with a reason) when its
// nodes cannot be located.
std::optional<IndexFileView> index_file_view(const ByteSource& f, std::string& reason) {
  // Tests only what is needed to find nodes and headers, in an order that lets each test rely on
  // the earlier ones. The view keeps a pointer to f, which must outlive it.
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
  // The headers lie one after another from the start of the file. With 2 additional indexes there
  // are 3 headers and 192 bytes are needed; later code reads header m at 64 * m without testing
  // the result again.
  if (f.size() < int64_t{kHeaderSize} * (host.additional_indexes + 1)) {
    reason = "is too short for its " + std::to_string(host.additional_indexes + 1) + " headers";
    return std::nullopt;
  }
  IndexFileView v;
  v.file = &f;
  v.node_size = host.node_size;
  v.first_node = header_area_size(host.node_size, host.additional_indexes);
  // The nodes are limited by both the logical end and the real length. With first_node 512, node
  // size 512 and an end of 1,800, the 1,288 bytes hold 2 whole nodes, and the part of a third is
  // left out.
  const int64_t end = std::min<int64_t>(int64_t{host.logical_end} + 1, static_cast<int64_t>(f.size()));
  v.node_count = std::max<int64_t>(0, (end - v.first_node) / v.node_size);
  return v;
}

// Derives from a header what is needed to read the index's nodes: entry formats, capacities and
// the MAX key. The key length, type and duplicates flag are tested before they go into those
// calculations, and nothing comes back when one of them is unusable.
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
  // In an index with duplicates the last four bytes of the key hold the record position, so a key
  // length can be within 1..64 and still be too short.
  if (!v.leaf_format.valid()) {
    reason = "key length " + std::to_string(h.key_length) + " leaves no room for the position suffix";
    return std::nullopt;
  }
  v.capacity = index_capacity(node_size, h.key_length, h.key_type, v.duplicates);
  // The second test also protects check_node, which reads key_length bytes at the end of a leaf's
  // entry room as its high key.
  if (v.capacity.branch_capacity < 3 ||
      !leaf_high_key_fits(static_cast<size_t>(node_size), v.capacity.leaf_room, static_cast<size_t>(h.key_length))) {
    reason = "nodes of " + std::to_string(node_size) + " bytes are too small for keys of " +
             std::to_string(h.key_length) + " bytes";
    return std::nullopt;
  }
  // This key is the expected high key of the root and of the rightmost node on each level.
  v.max.resize(static_cast<size_t>(h.key_length));
  max_key(h.key_type, h.key_length, v.max.data());
  return v;
}

// What read_node decodes from one node. After a fault, entries holds those read before it, and
// fault_entry is the number, counted from 1, that goes into the message.
struct NodeEntries {
  NodeHeader header;
  std::vector<ExpandedEntry> entries;
  EntryFault fault = EntryFault::kNone;
  int fault_entry = 0;
  size_t entry_bytes = 0;  // bytes the readable entries take
};

// Reads a node's header and entries, never past its key area.
NodeEntries read_node(const IndexFileView& file, const IndexView& index, int32_t position) {
  NodeEntries n;
  const uint8_t* node = file.node(position);
  n.header = NodeHeader::decode_from(node);
  // Any leaf flag other than 0 selects the leaf format, here and in check_node, so a flag of 2 is
  // reported there but read as a leaf.
  const EntryFormat& format = n.header.leaf != 0 ? index.leaf_format : index.branch_format;
  const size_t area = static_cast<size_t>(file.node_size) - kNodeHeaderSize;
  // A damaged bytes_used may exceed the node. The reader gets no more than the key area, while the
  // header keeps the original value for check_node to report.
  const size_t used = std::min<size_t>(n.header.bytes_used, area);
  EntryReader reader(format, {node + kNodeHeaderSize, used}, n.header.key_count);
  while (reader.next()) n.entries.push_back(reader.entry());
  n.fault = reader.fault();
  n.fault_entry = reader.number() + 1;
  n.entry_bytes = reader.end_offset();
  return n;
}

// Each text completes a message that begins with "entry" and its number.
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

// Cuts the expanded key to the index's key length, since the two vectors compared in chain_matches
// and the keys handed to the caller must hold exactly those bytes.
Bytes key_of(const ExpandedEntry& e, int key_length) {
  return Bytes(e.key.begin(), e.key.begin() + key_length);
}

// Used from both sides: in walked, high is the node's own high key; in children it is the key of
// the parent's entry. chain_matches compares the two.
struct LevelNode {
  int32_t position;
  Bytes high;  // for the level above's expectation: the entry key
};

// Walks one index tree level by level and checks every node. Leaf keys are
// appended to `keys`; nodes met are marked in `used`.
class TreeCheck {
 public:
  // Everything but the current level's state is held by reference, so the arguments must outlive
  // the walk. The used vector is shared by the indexes of one file, which is how a node that
  // belongs to two trees is noticed.
  TreeCheck(const IndexFileView& file, const IndexView& index, std::vector<bool>& used,
            const std::string& where, Problems& p, std::vector<IndexKey>& keys)
      : file_(file), index_(index), used_(used), where_(where), p_(p), keys_(keys) {}

  // False when the walk could not cover the whole tree.
  bool run(int32_t root);

 private:
  // What the walk of one level's sibling chain leaves.
  struct Level {
    std::string name;
    std::vector<LevelNode> walked;    // the nodes of the chain, with their high keys
    std::vector<LevelNode> children;  // what the level's branch entries name
    // Stays -1 until the first node of the level sets it; the other nodes of the chain must then
    // agree.
    int leaf = -1;                    // 1 a level of leaves, 0 of branch nodes
    bool whole = true;                // every node of the chain could be read
  };

  void walk_level(Level& level, int32_t start);
  bool check_node(Level& level, int32_t pos, int32_t previous, const Bytes& previous_high, Bytes& high,
                  int32_t& right);
  void check_entries(Level& level, const std::string& at, const NodeEntries& n, bool leaf,
                     int32_t previous, const Bytes& previous_high, const Bytes& high);
  bool chain_matches(const Level& level, int depth, const std::vector<LevelNode>& expected);
  // Compares in the order of the key type, which need not be the order of the raw bytes.
  int cmp(const Bytes& a, const Bytes& b) const {
    return compare_key_bytes(a.data(), b.data(), index_.key_length, index_.key_type);
  }

  const IndexFileView& file_;
  const IndexView& index_;
  std::vector<bool>& used_;
  const std::string& where_;
  Problems& p_;
  std::vector<IndexKey>& keys_;
};

// Each level is walked along its sibling chain from the first child that the level above names,
// and the whole chain is then held against all those names. The children found become the
// expectation for the next level, until a level of leaves ends the walk.
bool TreeCheck::run(int32_t root) {
  if (!file_.is_node(root)) {
    p_.add(where_, "root node position ", root, " is not a node of the file");
    return false;
  }
  // The root has no parent entry, so its expectation is made up here: one node whose high key is
  // MAX.
  std::vector<LevelNode> expected = {{root, index_.max}};
  for (int depth = 0;; ++depth) {
    if (depth >= kMostLevels) {
      p_.add(where_, "the tree has more than ", kMostLevels, " levels");
      return false;
    }
    Level level;
    level.name = where_ + ": level " + std::to_string(depth);
    walk_level(level, expected.front().position);
    // The chain is compared even when the level is not whole, so that what was walked is still
    // checked. Going down needs both, since an unread entry would leave children out of the next
    // expectation.
    if (!chain_matches(level, depth, expected) || !level.whole) return false;
    if (level.leaf == 1) return true;
    expected = std::move(level.children);
    if (expected.empty()) return false;  // reported as a branch node without entries
  }
}

void TreeCheck::walk_level(Level& level, int32_t start) {
  int32_t previous = 0;
  Bytes previous_high;
  // The loop ends on any chain, because check_node refuses a node that was already met. A start of
  // 0 walks nothing, and chain_matches then reports a chain of 0 nodes.
  for (int32_t pos = start; pos != 0;) {
    Bytes high;
    int32_t right = 0;
    if (!check_node(level, pos, previous, previous_high, high, right)) {
      level.whole = false;
      return;
    }
    // The high key is copied here and moved below: the level keeps it for chain_matches, and the
    // next node is checked against it.
    level.walked.push_back({pos, high});
    previous = pos;
    previous_high = std::move(high);
    pos = right;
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
  // Must come after is_node, which keeps the node number within the vector, and before anything
  // follows the node's right sibling.
  if (used_[static_cast<size_t>(file_.node_number(pos))]) {
    p_.add(level.name, "node ", pos, " is reached a second time (a loop, or a node shared by two chains)");
    return false;
  }
  used_[static_cast<size_t>(file_.node_number(pos))] = true;
  const std::string at = where_ + ": node " + std::to_string(pos);
  const NodeEntries n = read_node(file_, index_, pos);
  const NodeHeader& h = n.header;
  if (h.member != index_.member) p_.add(at, "member byte is ", int{h.member}, ", not ", index_.member);
  if (h.leaf > 1) p_.add(at, "leaf flag is ", int{h.leaf}, ", neither 0 nor 1");
  const int leaf = h.leaf != 0 ? 1 : 0;
  if (level.leaf == -1) level.leaf = leaf;
  if (leaf != level.leaf) {
    p_.add(at, leaf ? "is a leaf" : "is a branch node", " on a level of ", leaf ? "branch nodes" : "leaves");
    // The entries were read in the format that the node's own flag selects, but the level's
    // children or keys cannot take in the other kind, so the walk stops.
    return false;
  }
  // A leaf has less room for entries than a branch node, because it also stores its high key, just
  // behind leaf_room.
  const size_t room = leaf ? index_.capacity.leaf_room : index_.capacity.node_room;
  if (h.key_count < 0) p_.add(at, "key count is ", h.key_count);
  if (h.bytes_used > room) p_.add(at, "bytes_used ", h.bytes_used, " exceeds the room of ", room);
  if (n.fault != EntryFault::kNone) {
    p_.add(at, "entry ", n.fault_entry, " ", fault_text(n.fault));
    // The entries behind the fault are unknown, so the tree cannot be followed below this level.
    // The node's sibling link is still good to use, and the walk of the level goes on.
    level.whole = false;
  } else if (n.entry_bytes != h.bytes_used) {
    p_.add(at, "bytes_used is ", h.bytes_used, " but its ", h.key_count, " entries take ", n.entry_bytes);
  }
  const int kl = index_.key_length;
  if (leaf) {
    // The node is fetched again because read_node gives back its decoded header and entries, not
    // its bytes. A leaf stores its high key apart from the entries, so a leaf without any still
    // has one.
    const uint8_t* slot = file_.node(pos) + kNodeHeaderSize + index_.capacity.leaf_room;
    high.assign(slot, slot + kl);
  } else if (!n.entries.empty()) {
    // A branch node's high key is the key of its last entry, so one without entries has neither a
    // high key nor children and ends the walk.
    high = key_of(n.entries.back(), kl);
  } else {
    p_.add(at, "is a branch node without entries");
    return false;
  }
  // Leaves are linked in both directions, and the first of them has 0 on its left. Branch nodes
  // are linked only to the right and keep 0 in this field.
  if (leaf ? h.left_sibling != previous : h.left_sibling != 0) {
    p_.add(at, "left sibling is ", h.left_sibling, ", not ", leaf ? previous : 0);
  }
  // The last node of a level has to take in keys above all present ones, so its high key is MAX
  // and not its largest entry.
  if (h.right_sibling == 0 && cmp(high, index_.max) != 0) {
    p_.add(at, "is the rightmost node of its level but its high key ", hex(high), " is not the MAX key");
  }
  // High keys rise strictly from left to right. If three nodes had 20, 20 and MAX, the second
  // would be reported.
  if (previous != 0 && cmp(previous_high, high) >= 0) {
    p_.add(at, "high key ", hex(high), " is not above the high key of the node to its left");
  }
  check_entries(level, at, n, leaf != 0, previous, previous_high, high);
  right = h.right_sibling;
  return true;
}

// The entries of a node ascend, above the node to its left and up to the
// node's high key; a leaf's go to the tree's keys, a branch node's to the
// level below's expectation.
void TreeCheck::check_entries(Level& level, const std::string& at, const NodeEntries& n, bool leaf,
                              int32_t previous, const Bytes& previous_high, const Bytes& high) {
  const int kl = index_.key_length;
  Bytes before = previous_high;
  for (size_t e = 0; e < n.entries.size(); ++e) {
    Bytes key = key_of(n.entries[e], kl);
    // The first node of a level has no left neighbour to compare with. For later ones a key equal
    // to the left node's high key is wrong too, as that key belongs in the left node.
    if (e == 0 && previous != 0 && cmp(key, previous_high) <= 0) {
      // Equal neighbours are a problem also in an index with duplicates: its keys include the
      // record position, which makes them distinct.
      p_.add(at, "entry 1 ", hex(key), " is not above the high key of the node to its left");
    } else if (e > 0 && cmp(key, before) <= 0) {
      p_.add(at, "entry ", e + 1, " ", hex(key), " is not above the entry before it");
    }
    if (cmp(key, high) > 0) p_.add(at, "entry ", e + 1, " ", hex(key), " is above the node's high key");
    if (leaf) {
      // With duplicates the record position is read from the last four bytes of the key, otherwise
      // from the entry's pointer.
      const int32_t record = index_.duplicates ? get_position_suffix(n.entries[e].key.data() + kl - 4)
                                               : n.entries[e].pointer;
      // Keys are added even when they are out of order or above the high key, so that the entry
      // count and the comparison with the records still cover them.
      keys_.push_back({key, record});
    } else {
      level.children.push_back({n.entries[e].pointer, key});
    }
    before = std::move(key);
  }
}

// The level's sibling chain must hold exactly the nodes that the level
// above names, in order, each with the high key its parent entry gives.
// False when it does not and the tree cannot be followed further.
bool TreeCheck::chain_matches(const Level& level, int depth, const std::vector<LevelNode>& expected) {
  const std::vector<LevelNode>& walked = level.walked;
  const size_t common = std::min(walked.size(), expected.size());
  for (size_t i = 0; i < common; ++i) {
    // A different node at this place means that the children collected on the level no longer fit
    // the parents, so the tree is not followed further.
    if (walked[i].position != expected[i].position) {
      p_.add(level.name, "node ", i + 1, " of the sibling chain is ", walked[i].position,
             " but the level above names ", expected[i].position);
      return false;
    }
    // A differing key leaves the positions right, so it is reported and the walk goes on. The root
    // is left out because no parent entry names it.
    if (depth > 0 && walked[i].high != expected[i].high) {
      p_.add(where_ + ": node " + std::to_string(walked[i].position), "high key ", hex(walked[i].high),
             " differs from its parent entry's key ", hex(expected[i].high));
    }
  }
  // A chain that broke off is shorter for a reason already reported, so the counts are compared
  // only for a whole level.
  if (level.whole && walked.size() != expected.size()) {
    p_.add(level.name, "the sibling chain holds ", walked.size(), " nodes but the level above names ",
           expected.size());
    return false;
  }
  return true;
}

bool check_tree(const IndexFileView& file, const IndexView& index, int32_t root, std::vector<bool>& used,
                const std::string& where, Problems& p, std::vector<IndexKey>& keys) {
  return TreeCheck(file, index, used, where, p, keys).run(root);
}

// Version, type (unless the caller reports it) and update mark of an index header.
void check_header_common(const FileHeader& h, bool check_type, const std::string& where, Problems& p) {
  if (h.version != kFormatVersion) p.add(where, "format version is ", h.version, ", not ", kFormatVersion);
  if (check_type && h.file_type != kIndexFile) p.add(where, "file type is ", h.file_type, ", not 1 (index file)");
  if (h.update_mark != 0) p.add(where, "update mark is set (0x", hex(&h.update_mark, 1), ")");
}

// The first header of an index file, read into host, and the file's ends:
// the file's geometry, or nothing when its nodes cannot be located.
std::optional<IndexFileView> check_index_host(const ByteSource& f, const FileSetDef& def, const std::string& name,
                                              Problems& p, FileHeader& host) {
  // The geometry may fail while the header itself can be decoded. Its fields are then still
  // checked, and the reason for the failure is reported after them.
  std::string reason;
  const std::optional<IndexFileView> file = index_file_view(f, reason);
  if (f.size() >= kHeaderSize) {
    host.decode(f.at(0, kHeaderSize));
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
  // An index file without nodes ends just before first_node and gives a span of 0. With first_node
  // 512 and node size 512, a logical end of 1,535 gives 1,024, the end of the second node.
  const int64_t span = int64_t{host.logical_end} + 1 - file->first_node;
  if (span < 0 || span % file->node_size != 0) {
    p.add(name, "logical end ", host.logical_end, " is not the end of a node");
  }
  if (int64_t{host.logical_end} + 1 > static_cast<int64_t>(f.size())) {
    p.add(name, "is ", f.size(), " bytes long, shorter than its logical end ", host.logical_end, " + 1");
  }
  if (host.physical_end < host.logical_end) {
    p.add(name, "physical end ", host.physical_end, " is below the logical end ", host.logical_end);
  }
  return file;
}

// Header m of an index file against the file and the index's definition d:
// the index's fields, or nothing when its nodes cannot be read.
std::optional<IndexView> check_index_header(const FileHeader& h, int m, const IndexDef& d,
                                            const IndexFileView& file, const std::string& where,
                                            Problems& p) {
  // Header 0 describes the whole file and was checked by check_index_host. The later headers
  // repeat the node size and carry -1 as their additional index count.
  if (m > 0) {
    check_header_common(h, true, where, p);
    if (h.member_number != m) p.add(where, "member number is ", h.member_number, ", not ", m);
    if (h.additional_indexes != -1) p.add(where, "additional index count is ", h.additional_indexes, ", not -1");
    if (h.node_size != file.node_size) {
      p.add(where, "node size is ", h.node_size, ", the file's is ", file.node_size);
    }
  }
  if (h.key_length != d.key_length) p.add(where, "key length is ", h.key_length, "; defined ", d.key_length);
  // The header holds the type in one byte, so the definition's value is cut to a byte before the
  // comparison and in the message.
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
  // The walk uses the capacities computed from node size and key. Those stored in the header are
  // only compared, so wrong ones do not disturb the reading of the nodes.
  if (h.node_room != c.node_room || h.leaf_room != c.leaf_room || h.leaf_capacity != c.leaf_capacity ||
      h.branch_capacity != c.branch_capacity) {
    p.add(where, "capacity fields (node room ", h.node_room, ", leaf room ", h.leaf_room, ", leaf capacity ",
          h.leaf_capacity, ", branch capacity ", h.branch_capacity, ") differ from those of its node size "
          "and key (", c.node_room, ", ", c.leaf_room, ", ", c.leaf_capacity, ", ", c.branch_capacity, ")");
  }
  return index;
}

// Every key names an active record whose key it is, and every active
// record has exactly its one key.
void check_keys_against_records(const std::vector<IndexKey>& keys, const IndexDef& d, const DataScan& data,
                                const std::string& where, Problems& p) {
  // The caller makes sure that the tree was walked whole, that the slots were walked, and that key
  // length and duplicates flag agree with the definition. The work takes two passes: from the keys
  // to the records, counting the keys of each slot, and then from the records to those counts.
  const KeyRecipe recipe = key_recipe_of(d);
  Bytes record(static_cast<size_t>(data.record_length));
  // Fills the one record buffer anew each time, so a span holds only until the next call. The
  // slots asked for are active ones, which lie whole in the file.
  const auto record_of = [&](int64_t slot) {
    data.file->read(data.first + slot * data.record_length, record.data(), record.size());
    return std::span<const uint8_t>(record.data(), record.size());
  };
  Bytes built(kMaxKeyLength);
  std::vector<uint32_t> seen(static_cast<size_t>(data.slots), 0);
  for (const IndexKey& k : keys) {
    const std::optional<int64_t> slot = data.active_slot(k.position);
    if (!slot) {
      p.add(where, "key ", hex(k.key), " names position ", k.position, ", which holds no active record");
      continue;
    }
    // Counted before the key is compared, so that a record with one wrong key is reported for that
    // key and not as having none.
    ++seen[static_cast<size_t>(*slot)];
    const int n = build_key_bytes(recipe, record_of(*slot), static_cast<size_t>(data.record_length),
                                  k.position, built);
    // The length is compared first: the key bytes built are complete only when n is the full key
    // length. A null key (0) or an unbuildable one therefore also counts as a mismatch.
    if (n != d.key_length || !std::equal(k.key.begin(), k.key.end(), built.begin())) {
      p.add(where, "key ", hex(k.key), " of the record at ", k.position,
            " is not the key built from that record",
            n > 0 ? " (" + hex(built.data(), static_cast<size_t>(n)) + ")" : std::string());
    }
  }
  for (int64_t slot = 0; slot < data.slots; ++slot) {
    if (!data.active[static_cast<size_t>(slot)]) continue;
    // Fits an int32_t, since the slots end no later than the logical end, which is itself an
    // int32_t.
    const int32_t position = static_cast<int32_t>(data.first + slot * data.record_length);
    const int n = build_key_bytes(recipe, record_of(slot), static_cast<size_t>(data.record_length),
                                  position, built);
    const uint32_t found = seen[static_cast<size_t>(slot)];
    // The message concerns the definition and the record length, which are the same for each slot,
    // so one report is enough.
    if (n == kUnbuildableKey) {
      p.add(where, "its definition cannot build keys from records of ", data.record_length, " bytes");
      break;
    }
    // A record with a null key belongs to no entry. For any other, 0 keys means that the record is
    // missing from the index and 2 that it is entered twice.
    if (n == 0 && found > 0) {
      p.add(where, "the record at ", position, " has a null key but ", found, " keys in the index");
    } else if (n > 0 && found != 1) {
      p.add(where, "the record at ", position, " has ", found, " keys in the index, not 1");
    }
  }
}

void check_index_file(const ByteSource& f, const FileSetDef& def, const DataScan& data, const std::string& name,
                      Problems& p) {
  FileHeader host;
  const std::optional<IndexFileView> file = check_index_host(f, def, name, p, host);
  if (!file) return;

  // One vector for all indexes of the file, so that a node reached from two roots is reported at
  // the second.
  std::vector<bool> used(static_cast<size_t>(file->node_count), false);
  // The smaller count keeps both accesses in range: the definitions in def.indexes and the headers
  // that index_file_view found room for.
  const int count = def.indexes == nullptr ? 0 : std::min<int>(def.index_count, host.additional_indexes + 1);
  for (int m = 0; m < count; ++m) {
    const IndexDef& d = def.indexes[m];
    const std::string where = name + " index " + std::to_string(m) +
                              (d.index_name != nullptr ? std::string(" (") + d.index_name + ")" : "");
    FileHeader h;
    h.decode(f.at(int64_t{kHeaderSize} * m, kHeaderSize));
    const std::optional<IndexView> index = check_index_header(h, m, d, *file, where, p);
    if (!index) continue;

    std::vector<IndexKey> keys;
    bool whole = true;
    // An index without a root is empty and whole. It still goes on to the comparison with the
    // records, where each active record with a key that is not null is reported as missing.
    if (h.root_node == 0) {
      if (h.entry_count != 0) p.add(where, "has no root node but an entry count of ", h.entry_count);
    } else {
      whole = check_tree(*file, *index, h.root_node, used, where, p, keys);
      // After an incomplete walk the keys collected are too few, so the count would tell nothing.
      if (whole && h.entry_count != static_cast<int64_t>(keys.size())) {
        p.add(where, "entry count is ", h.entry_count, " but the leaves hold ", keys.size(), " keys");
      }
    }
    // Without these conditions one fault would bring a flood of others: a tree cut short would
    // make its unread records seem missing, and keys of another length or duplicates setting could
    // not match those built from the definition.
    if (!whole || !data.walked || h.key_length != d.key_length || h.duplicates != d.duplicates) continue;
    check_keys_against_records(keys, d, data, where, p);
  }
}

}  // namespace

// Gives the problem lines alone; whether a file could not be read at all is told only by the
// unreadable flag of inspect_file_set.
std::vector<std::string> check_file_set(FileEnv& env, const FileSetDef& def, const std::string& dir) {
  return inspect_file_set(env, def, dir).problems;
}

SetCheck inspect_file_set(FileEnv& env, const FileSetDef& def, const std::string& dir) {
  SetCheck check;
  Problems p(check.problems);
  std::string reason;
  const std::string data_name = file_set_path(def, dir, ".dat");
  // Declared out here, and not in the branch that opens it, because data points to it and the
  // index check reads records through that pointer.
  PositionedFile data_file(env);
  DataScan data;
  // When the data file cannot be opened, data stays unwalked. The index file is checked all the
  // same, without the comparison with the records.
  if (const ImageResult r = data_file.open(data_name, &reason); r != ImageResult::kRead) {
    p.add(data_name, image_failure(r, reason));
    check.unreadable = true;
  } else {
    data = check_data_file(data_file, def, data_name, p);
  }
  if (def.index_count > 0) {
    const std::string index_name = file_set_path(def, dir, ".idx");
    PositionedFile index_file(env);
    if (const ImageResult r = index_file.open(index_name, &reason); r != ImageResult::kRead) {
      p.add(index_name, image_failure(r, reason));
      check.unreadable = true;
    } else {
      // The temporary source lives until the call returns, which is long enough for the views
      // inside that point to it.
      check_index_file(ByteSource(index_file), def, data, index_name, p);
    }
  }
  // Comes after both files, as the limit on problems is shared between them.
  p.finish();
  return check;
}

namespace {

// Goes down the first entries to the leftmost leaf and then along the right siblings. It does not
// compare keys, so the order is that of the leaves as stored. On false, keys may already hold what
// was read before the damage.
bool keys_in_order(const ByteSource& source, int member, std::vector<IndexKey>& keys) {
  keys.clear();
  std::string reason;
  const std::optional<IndexFileView> file = index_file_view(source, reason);
  if (!file) return false;
  FileHeader host;
  host.decode(source.at(0, kHeaderSize));
  // Within this range the header lies in the file, as index_file_view has tested the length for
  // all of them.
  if (member < 0 || member > host.additional_indexes) return false;
  FileHeader h;
  h.decode(source.at(int64_t{kHeaderSize} * member, kHeaderSize));
  const std::optional<IndexView> index = index_view(h, member, file->node_size, reason);
  if (!index) return false;
  if (h.root_node == 0) return true;

  std::vector<bool> used(static_cast<size_t>(file->node_count), false);
  int32_t pos = h.root_node;
  for (int depth = 0;; ++depth) {
    // The limit on the depth also ends a descent that runs in a circle, so nodes are marked only
    // on the leaf chain below.
    if (depth >= kMostLevels || !file->is_node(pos)) return false;
    const NodeEntries n = read_node(*file, *index, pos);
    if (n.header.leaf != 0) break;
    if (n.entries.empty()) return false;
    pos = n.entries.front().pointer;
  }
  while (pos != 0) {
    // A leaf met twice means that the chain loops, and without this test the keys would grow
    // without end.
    if (!file->is_node(pos) || used[static_cast<size_t>(file->node_number(pos))]) return false;
    used[static_cast<size_t>(file->node_number(pos))] = true;
    const NodeEntries n = read_node(*file, *index, pos);
    if (n.header.leaf == 0) return false;
    for (const ExpandedEntry& e : n.entries) {
      const int32_t record = index->duplicates ? get_position_suffix(e.key.data() + index->key_length - 4)
                                               : e.pointer;
      keys.push_back({key_of(e, index->key_length), record});
    }
    // Tested after the entries are stored, so those before the fault stay in keys although the
    // call fails.
    if (n.fault != EntryFault::kNone) return false;
    pos = n.header.right_sibling;
  }
  return true;
}

}  // namespace

bool index_keys_in_order(const Bytes& index_file, int member, std::vector<IndexKey>& keys) {
  return keys_in_order(ByteSource(index_file), member, keys);
}

bool index_keys_in_order(const PositionedFile& index_file, int member, std::vector<IndexKey>& keys) {
  return keys_in_order(ByteSource(index_file), member, keys);
}

// Two capital digits for each byte, separated by spaces: the bytes 10 and 255 give "0A FF", and no
// bytes give an empty string.
std::string hex_bytes(const uint8_t* bytes, size_t n) {
  std::string s;
  // Room for a space, two digits and the closing null.
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
    s += b;
  }
  return s;
}

}  // namespace racelog::records
