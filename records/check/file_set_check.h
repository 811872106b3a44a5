#pragma once
// The integrity checker of a file set. It reads the data file and the index
// file through the FileEnv, each once and in order, independently of the
// layer's slots and node cache, and checks:
// - the headers: version, type, update mark, record length and key fields
//   against the definition, ends on slot and node boundaries, capacity
//   fields as the node size and key give them;
// - the data file: the free-record chain (in-range slot starts with the
//   delete mark, no loop, every marked slot on it) and the entry count
//   against the active records;
// - every index tree: the invariants stated in index_node.h, entries that
//   decode within bytes_used, the entry count against the keys;
// - that every active record has exactly the key built from it and every
//   key names an active record.
// Every walk is bounded by the file's size, so no damage makes it loop or
// read outside the files, and its memory is bounded whatever their size.

#include <cstdint>
#include <string>
#include <vector>

#include "records/check/file_image.h"
#include "records/file/file_env.h"
#include "records/record/file_set_def.h"

namespace racelog::records {

// Checks the file set `def` in directory dir (empty: the current one).
// Returns one readable line per problem; empty when the set is sound.
std::vector<std::string> check_file_set(FileEnv& env, const FileSetDef& def, const std::string& dir);
// What check_file_set finds, and whether a file could not be opened or
// read at all (its line then gives the operating system's reason).
struct SetCheck {
  std::vector<std::string> problems;
  bool unreadable = false;
};
// The same check, telling an unreadable file apart. The files are opened
// read-only and never changed.
SetCheck inspect_file_set(FileEnv& env, const FileSetDef& def, const std::string& dir);

// The memory the check's parts may take; past it a part keeps its rest in
// a scratch file of $TMPDIR (or /tmp) or reads it again from the set. The
// defaults keep a check of any set within about 64 MiB; the problems found
// are the same under any limits.
struct CheckLimits {
  size_t key_sort_bytes = size_t{16} << 20;    // each index's keys on their way to the cross-check
  size_t node_table_bytes = size_t{16} << 20;  // the index nodes as the read in file order found them
  size_t free_links = size_t{1} << 20;         // the links of the data file's free slots
};
SetCheck inspect_file_set(FileEnv& env, const FileSetDef& def, const std::string& dir,
                          const CheckLimits& limits);

struct IndexKey {
  std::vector<uint8_t> key;  // key length bytes
  int32_t position = 0;      // record position: the suffix, or the pointer of a unique index
};

// The keys of index `member` of an index file image in key order, found by
// descending along first entries to the leftmost leaf and following the
// leaf chain. False when the walk had to stop early (keys then holds what
// was read before); it never follows a position outside the image.
bool index_keys_in_order(const std::vector<uint8_t>& index_file, int member, std::vector<IndexKey>& keys);
// The same, read by its nodes from an opened file.
bool index_keys_in_order(const PositionedFile& index_file, int member, std::vector<IndexKey>& keys);

// Bytes as two upper-case hex digits each, separated by blanks: how keys
// appear in problem lines and dumps.
std::string hex_bytes(const uint8_t* bytes, size_t n);

}  // namespace racelog::records
