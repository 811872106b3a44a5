#pragma once
// The entries of a node's key area.
//
// An entry is, in this order, with the parts its format does not use absent:
//   pointer prefix  4 bytes LE  branch nodes (child position) and leaves of a
//                               unique index (record position)
//   lead count      1 byte      key type bit 4: leading key bytes equal to the
//                               previous entry's expanded key; 0 in a node's
//                               first entry
//   pad count       1 byte      key type bit 8: trailing spaces (0x20) of the
//                               value part left off
//   value bytes     lead .. value length - pad of the value part
//   position suffix 4 bytes MSB first, duplicates index only, never compressed
// The value part is the key without its suffix. Expanding takes lead bytes of
// the previous expanded key, the stored bytes, pad spaces, then the suffix.
// Every entry keeps
//   lead + pad <= value length,  and  lead <= value length - previous pad,
// so a shared prefix never reaches into spaces the previous entry left off.
// Without compression every entry has the fixed length pointer + key length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/index/key_build.h"

namespace racelog::records {

// How the entries of one node are laid out.
struct EntryFormat {
  int key_length = 0;            // 1 to 64, suffix included
  bool lead_count = false;       // key type bit 4
  bool pad_count = false;        // key type bit 8
  bool position_suffix = false;  // duplicates index
  bool pointer_prefix = false;   // branch node, or leaf of a unique index

  int value_length() const { return key_length - (position_suffix ? kPositionSuffixSize : 0); }
  int count_bytes() const { return (lead_count ? 1 : 0) + (pad_count ? 1 : 0); }
  int pointer_bytes() const { return pointer_prefix ? 4 : 0; }
  bool compressed() const { return lead_count || pad_count; }
  // Length of an entry stored in full (counts 0): the uncompressed length.
  int full_length() const { return pointer_bytes() + count_bytes() + key_length; }
  // False for a key length outside 1..64 or shorter than the suffix.
  bool valid() const;
};

// The format of the leaves (leaf true) or branch nodes of an index.
EntryFormat entry_format(int key_length, int key_type, bool duplicates, bool leaf);

// One entry in expanded form, as a reader or a node cursor holds it.
struct ExpandedEntry {
  int32_t pointer = 0;  // 0 when the format has no pointer prefix
  int lead = 0;         // counts as stored (0 without compression)
  int pad = 0;
  size_t offset = 0;                         // where the entry starts in the key area
  size_t length = 0;                         // its stored length
  std::array<uint8_t, kMaxKeyLength> key{};  // key_length bytes, fully expanded
};

// Why an entry cannot be expanded.
enum class EntryFault {
  kNone,
  kTruncated,            // the entry runs past the entries' bytes
  kCountsExceedValue,    // lead + pad > value length
  kLeadWithoutPrevious,  // a node's first entry with a lead count
  kLeadIntoPreviousPad,  // lead > value length - previous entry's pad
};

// Trailing spaces of the key's value part (0 without pad compression).
int pad_count_of(const EntryFormat& format, const uint8_t* key);

// Lead count for `key` after an entry whose expanded key is previous_key with
// pad count previous_pad: the equal leading value bytes, at most
// value length - pad and value length - previous_pad. 0 without lead
// compression or when previous_key is null (first entry of a node).
int lead_count_for(const EntryFormat& format, const uint8_t* key, int pad, const uint8_t* previous_key,
                   int previous_pad);

// Stored length of an entry with these counts.
int entry_length(const EntryFormat& format, int lead, int pad);

// Writes the entry for key (key_length bytes) with the given counts (ignored
// for absent count bytes; lead + pad <= value length) into dst. Returns its
// length, or -1 when dst is too small or the counts are out of range.
int write_entry(const EntryFormat& format, const uint8_t* key, int32_t pointer, int lead, int pad,
                std::span<uint8_t> dst);

// Encodes key as the entry following `previous` (null for a node's first
// entry): pad and lead counts as above, then write_entry. Returns the length
// or -1 when dst is too small.
int encode_entry(const EntryFormat& format, const uint8_t* key, int32_t pointer,
                 const ExpandedEntry* previous, std::span<uint8_t> dst);

// Expands the entry at `offset` of `entries` (the bytes_used bytes of a key
// area), following `previous` (null for a node's first entry; may be &out,
// which then advances in place). Never reads outside `entries`; on a fault
// `out` is unspecified.
EntryFault expand_entry(const EntryFormat& format, std::span<const uint8_t> entries, size_t offset,
                        const ExpandedEntry* previous, ExpandedEntry& out);

// Walks a node's entries front to back.
class EntryReader {
 public:
  EntryReader(const EntryFormat& format, std::span<const uint8_t> entries, int key_count)
      : format_(format), entries_(entries), key_count_(key_count) {}

  // Moves to the next entry. False after key_count entries or on a fault.
  bool next();
  const ExpandedEntry& entry() const { return entry_; }
  int number() const { return number_; }  // 1-based; 0 before the first
  EntryFault fault() const { return fault_; }
  // Offset just past the current entry (0 before the first).
  size_t end_offset() const { return number_ == 0 ? 0 : entry_.offset + entry_.length; }

 private:
  EntryFormat format_;
  std::span<const uint8_t> entries_;
  int key_count_;
  int number_ = 0;
  EntryFault fault_ = EntryFault::kNone;
  ExpandedEntry entry_;
};

// Uncompressed nodes allow direct access: entry i (1-based) starts at
// (i - 1) * full_length, its key after the pointer prefix.
inline size_t fixed_entry_offset(const EntryFormat& format, int entry_number) {
  return static_cast<size_t>(entry_number - 1) * static_cast<size_t>(format.full_length());
}

}  // namespace racelog::records
