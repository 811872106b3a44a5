#pragma once
// The index file's headers and geometry, and the cross-check of an index's
// keys with the records: the keys, put in order of the record position they
// name, are met with the records as the data file is read in order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/check/check_problems.h"
#include "records/check/data_file_check.h"
#include "records/check/external_sort.h"
#include "records/check/file_image.h"
#include "records/file/file_header.h"
#include "records/file/index_capacity.h"
#include "records/index/key_build.h"
#include "records/index/node_entry.h"
#include "records/record/file_set_def.h"

namespace racelog::records {

using Bytes = std::vector<uint8_t>;

// The bytes of an index file: whole in memory (a caller's image) or read
// by position (the checker's own, bounded in memory).
class ByteSource {
 public:
  explicit ByteSource(const Bytes& bytes) : bytes_(&bytes) {}
  explicit ByteSource(const PositionedFile& file) : file_(&file) {}
  int64_t size() const { return bytes_ ? static_cast<int64_t>(bytes_->size()) : file_->size(); }
  // The n bytes at position, valid until the next call; nullptr when they
  // do not all lie in the file.
  const uint8_t* at(int64_t position, size_t n) const;
  // Up to n bytes at position into out, read in order; the count read.
  int64_t read_through(int64_t position, uint8_t* out, size_t n) const;

 private:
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
    if (position < first_node || (position - first_node) % node_size != 0) return false;
    return (position - first_node) / node_size < node_count;
  }
  int64_t node_number(int32_t position) const { return (position - first_node) / node_size; }
  int32_t node_position(int64_t number) const {
    return static_cast<int32_t>(first_node + number * node_size);
  }
  // The node at position (which is_node accepts), valid until the next read.
  const uint8_t* node(int32_t position) const { return file->at(position, static_cast<size_t>(node_size)); }
};

// One index's fields as its header gives them, when they can be used to
// read its nodes.
struct IndexView {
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
std::optional<IndexFileView> index_file_view(const ByteSource& f, std::string& reason);
// Index `member`'s fields from its header h; nullopt (with a reason) when
// its nodes cannot be read with them.
std::optional<IndexView> index_view(const FileHeader& h, int member, int node_size, std::string& reason);

// The first header of an index file, read into host, and the file's ends:
// the file's geometry, or nothing when its nodes cannot be located.
std::optional<IndexFileView> check_index_host(const ByteSource& f, const FileSetDef& def,
                                              const std::string& name, Problems& p, FileHeader& host);
// Header m of an index file against the file and the index's definition d:
// the index's fields, or nothing when its nodes cannot be read.
std::optional<IndexView> check_index_header(const FileHeader& h, int m, const IndexDef& d,
                                            const IndexFileView& file, const std::string& where, Problems& p);

// The keys of one index's leaves, as the sorter gives them back: items of
// key_item_size(index) bytes, the record position, the number of the leaf
// that holds the key (4 bytes), the key's number in its leaf (2 bytes; a
// node holds fewer than 32,768 entries), then the key. The key of an index
// with duplicates ends in the record position, which the item holds
// already: those last bytes are left out (item_key puts them back).
inline constexpr size_t kKeyItemKey = 10;
inline size_t kept_key_bytes(const IndexView& index) {
  return static_cast<size_t>(index.key_length) - (index.duplicates ? kPositionSuffixSize : 0);
}
inline size_t key_item_size(const IndexView& index) { return kKeyItemKey + kept_key_bytes(index); }
void put_key_item_rest(int64_t leaf_number, int entry, const uint8_t* key, const IndexView& index,
                       uint8_t* rest);
// The whole key of an item (key_length bytes) into key.
void item_key(const uint8_t* item, const IndexView& index, uint8_t* key);

// The leaves of a tree as its walk met them: which nodes are its leaves
// and, where the file has few enough nodes to keep one number each, each
// leaf's place on the leaf level, so that problems of keys can be told in
// key order.
struct TreeLeaves {
  std::vector<bool> on_tree;
  std::vector<uint32_t> rank;  // by node number; empty past kMostRankedNodes
  void reset(int64_t node_count);
  void add(int64_t number, uint32_t place);
  bool has(int64_t number) const {
    return number >= 0 && static_cast<size_t>(number) < on_tree.size() &&
           on_tree[static_cast<size_t>(number)];
  }
};
inline constexpr int64_t kMostRankedNodes = int64_t{1} << 22;

// Every key names an active record whose key it is, and every active
// record has exactly its one key. Keys of leaves that the tree's walk did
// not reach are passed over.
class KeyCrossCheck {
 public:
  KeyCrossCheck(const IndexDef& d, const IndexView& index, const DataLayout& data, PositionSorter& keys,
                const TreeLeaves& leaves, const std::string& where);
  // The active record at position; positions ascend from call to call.
  void record(int32_t position, const uint8_t* record);
  // After the last record: the keys that named none.
  void finish();

  // Keys without their record, or not the record's key, in key order; then
  // the records without exactly one key, in file order.
  Problems key_problems, record_problems;

 private:
  struct Unmatched {
    uint64_t place;  // the leaf's place and the key's number in it
    Bytes key;
    int32_t position;
    std::string line;
  };
  const uint8_t* peek();
  std::string key_text(const uint8_t* item);
  void unmatched(const uint8_t* item, std::string line);
  void trim_unmatched(size_t keep);

  const IndexDef& def_;
  const IndexView& index_;
  const DataLayout& data_;
  PositionSorter& keys_;
  const TreeLeaves& leaves_;
  const std::string& where_;
  KeyRecipe recipe_;
  Bytes built_;
  Bytes key_;  // an item's whole key
  const uint8_t* item_ = nullptr;
  bool counts_stopped_ = false;
  std::vector<Unmatched> unmatched_;
  size_t unmatched_dropped_ = 0;
};

}  // namespace racelog::records
