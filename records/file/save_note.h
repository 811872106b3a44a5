#pragma once
// The note of a record operation in progress, kept in a data file beside
// its update mark.
//
// The bytes of a data file from the end of its header (64) up to its first
// record slot are reserved and never read as header or record. While a
// record operation runs, the first 32 of them hold this note, written in
// the same write as the update mark and flushed with it, and cleared in the
// same write that clears the mark. It names the one record slot that the
// operation writes and the checksums of what the slot may hold afterwards:
// the new image, and for a rewrite the old one. A start after a power cut,
// which may have left the slot written whole, not at all or torn part-way,
// tells these apart and puts the slot right (rebuild.cpp):
//   - an add whose new image is not whole in its slot is taken back: the
//     slot, and every slot past the logical end of before the add (a
//     pre-extension's fill that may not have reached the disk), are free;
//   - a rewrite that left neither image is given its new image again from
//     the copy that the operation wrote, and flushed, into the index file's
//     header area (the bytes after the index headers up to the first node,
//     likewise never read) before it touched the slot.
// When the set has no index file, or its header area is too small for a
// record, no copy is kept; a torn rewrite is then found and reported but
// cannot be undone.
//
// Layout, little-endian: 0 tag "RLsn"; 4 kind (1 add, 2 rewrite); 5 flags
// (bit 0: copy in the index file); 6 record length (u16); 8 slot position;
// 12 logical end before the operation; 16 checksum of the new image; 20 of
// the old image; 24 position of the copy in the index file; 28 checksum of
// bytes 0 to 27. A note whose tag or checksum does not hold is no note.

#include <cstddef>
#include <cstdint>

#include "records/base/result.h"
#include "records/file/file_control.h"
#include "records/file/file_header.h"
#include "records/file/file_level_state.h"

namespace racelog::records {

inline constexpr int kSaveNoteAt = kHeaderSize;
inline constexpr int kSaveNoteSize = 32;

struct SaveNote {
  enum Kind : uint8_t { kAdd = 1, kRewrite = 2 };
  uint8_t kind = 0;
  bool copy_in_index = false;
  uint16_t record_length = 0;
  int32_t position = 0;
  int32_t logical_end = 0;
  uint32_t new_sum = 0;
  uint32_t old_sum = 0;
  int32_t copy_at = 0;

  void encode(uint8_t* out) const;  // kSaveNoteSize bytes
  // False when the bytes hold no note.
  static bool decode(const uint8_t* in, SaveNote& note);
};

// CRC-32 (the polynomial of zlib and PNG); crc_update continues a sum over
// more bytes, starting from 0.
uint32_t crc_update(uint32_t sum, const uint8_t* bytes, size_t n);
inline uint32_t crc_of(const uint8_t* bytes, size_t n) { return crc_update(0, bytes, n); }

// Where an index file whose first header is index_host can keep a copy of
// a record of record_length bytes in its header area; 0 when it cannot.
int32_t index_copy_position(const FileHeader& index_host, uint16_t record_length);

// Writes the header of data file host and the note after it (cleared when
// note is null) in one write. Success or the write's failure.
Status write_header_and_note(FileLevelState& layer, FileControl& host, const SaveNote* note);

}  // namespace racelog::records
