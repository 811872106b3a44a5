/*
 * Converts keys to the stored entries of a node's key area and back. Encoding counts trailing
 * spaces first, because the pad limits how many leading bytes may be shared, and then writes the
 * parts in order. Expanding reads the same parts back and checks each against the bytes left. A
 * compressed entry may lean on the key before it, so EntryReader goes front to back and keeps one
 * expanded entry that it updates in place.
 */
#include "records/index/node_entry.h"

#include <algorithm>
#include <cstring>

#include "records/base/endian.h"

namespace racelog::records {

bool EntryFormat::valid() const {
  // The value length goes negative when the key is shorter than its suffix; a key that is all
  // suffix passes, with an empty value part.
  return key_length >= 1 && key_length <= kMaxKeyLength && value_length() >= 0;
}

EntryFormat entry_format(int key_length, int key_type, bool duplicates, bool leaf) {
  return EntryFormat{
      .key_length = key_length,
      .lead_count = (key_type & 4) != 0,
      .pad_count = (key_type & 8) != 0,
      .position_suffix = duplicates,
      .pointer_prefix = !leaf || !duplicates,
  };
}

int pad_count_of(const EntryFormat& format, const uint8_t* key) {
  if (!format.pad_count) return 0;
  const int v = format.value_length();
  // A value of nothing but spaces gives pad = v, and its entry then stores no value bytes.
  int pad = 0;
  while (pad < v && key[v - 1 - pad] == ' ') ++pad;
  return pad;
}

int lead_count_for(const EntryFormat& format, const uint8_t* key, int pad, const uint8_t* previous_key,
                   int previous_pad) {
  if (!format.lead_count || previous_key == nullptr) return 0;
  const int v = format.value_length();
  // With v = 10, "ABCD" padded with 6 spaces followed by "ABCD  X" padded with 3: six bytes agree,
  // but the limit is min(7, 4) = 4, so the two inner spaces are stored.
  const int limit = std::min(v - pad, v - previous_pad);
  int lead = 0;
  while (lead < limit && key[lead] == previous_key[lead]) ++lead;
  return lead;
}

int entry_length(const EntryFormat& format, int lead, int pad) {
  // Without a count byte a reader could not learn of left-off bytes, so they count as stored.
  if (!format.lead_count) lead = 0;
  if (!format.pad_count) pad = 0;
  return format.pointer_bytes() + format.count_bytes() + format.key_length - lead - pad;
}

int write_entry(const EntryFormat& format, const uint8_t* key, int32_t pointer, int lead, int pad,
                std::span<uint8_t> dst) {
  if (!format.lead_count) lead = 0;
  if (!format.pad_count) pad = 0;
  const int v = format.value_length();
  // Must precede the copy: a negative stored length would turn into a huge size_t in memcpy.
  if (lead < 0 || pad < 0 || lead + pad > v) return -1;
  const int length = entry_length(format, lead, pad);
  if (static_cast<size_t>(length) > dst.size()) return -1;
  uint8_t* p = dst.data();
  if (format.pointer_prefix) {
    put_i32(p, pointer);
    p += 4;
  }
  if (format.lead_count) *p++ = static_cast<uint8_t>(lead);
  if (format.pad_count) *p++ = static_cast<uint8_t>(pad);
  const int stored = v - lead - pad;
  std::memcpy(p, key + lead, static_cast<size_t>(stored));
  p += stored;
  if (format.position_suffix) std::memcpy(p, key + v, kPositionSuffixSize);
  return length;
}

int encode_entry(const EntryFormat& format, const uint8_t* key, int32_t pointer,
                 const ExpandedEntry* previous, std::span<uint8_t> dst) {
  const int pad = pad_count_of(format, key);
  const int lead =
      previous == nullptr ? 0 : lead_count_for(format, key, pad, previous->key.data(), previous->pad);
  return write_entry(format, key, pointer, lead, pad, dst);
}

EntryFault expand_entry(const EntryFormat& format, std::span<const uint8_t> entries, size_t offset,
                        const ExpandedEntry* previous, ExpandedEntry& out) {
  // Keeps entries.size() - at below from wrapping around.
  if (offset > entries.size()) return EntryFault::kTruncated;
  size_t at = offset;
  const auto available = [&](size_t n) { return n <= entries.size() - at; };
  int32_t pointer = 0;
  if (format.pointer_prefix) {
    if (!available(4)) return EntryFault::kTruncated;
    pointer = get_i32(entries.data() + at);
    at += 4;
  }
  int lead = 0;
  int pad = 0;
  if (format.lead_count) {
    if (!available(1)) return EntryFault::kTruncated;
    lead = entries[at++];
  }
  if (format.pad_count) {
    if (!available(1)) return EntryFault::kTruncated;
    pad = entries[at++];
  }
  const int v = format.value_length();
  // Each count byte can be as high as 255; past this check stored is not negative and the value
  // fits its part of the key.
  if (lead + pad > v) return EntryFault::kCountsExceedValue;
  if (previous == nullptr && lead > 0) return EntryFault::kLeadWithoutPrevious;
  // Reads previous->pad while it still belongs to the entry before; when previous is &out, it is
  // overwritten further down.
  if (previous != nullptr && lead > v - previous->pad) return EntryFault::kLeadIntoPreviousPad;
  const int stored = v - lead - pad;
  const int suffix = format.position_suffix ? kPositionSuffixSize : 0;
  if (!available(static_cast<size_t>(stored + suffix))) return EntryFault::kTruncated;

  // previous may be &out: its first lead bytes are already in place.
  if (previous != nullptr && previous != &out) {
    std::memcpy(out.key.data(), previous->key.data(), static_cast<size_t>(lead));
  }
  std::memcpy(out.key.data() + lead, entries.data() + at, static_cast<size_t>(stored));
  at += static_cast<size_t>(stored);
  // Previous key "ABCDEF", lead 2, stored "X", pad 3: the value becomes "ABX" and three spaces.
  std::memset(out.key.data() + v - pad, ' ', static_cast<size_t>(pad));
  std::memcpy(out.key.data() + v, entries.data() + at, static_cast<size_t>(suffix));
  at += static_cast<size_t>(suffix);
  out.pointer = pointer;
  out.lead = lead;
  out.pad = pad;
  out.offset = offset;
  out.length = at - offset;
  return EntryFault::kNone;
}

bool EntryReader::next() {
  // A fault is final: later calls return false, and number_ stays at the last entry that expanded.
  if (fault_ != EntryFault::kNone || number_ >= key_count_) return false;
  const size_t offset = end_offset();
  fault_ = expand_entry(format_, entries_, offset, number_ == 0 ? nullptr : &entry_, entry_);
  if (fault_ != EntryFault::kNone) return false;
  ++number_;
  return true;
}

}  // namespace racelog::records
