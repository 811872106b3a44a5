/*
 * A note is turned into 32 fixed bytes and back, guarded by its own checksum, and goes to the data
 * file in one block with the header. The offsets in encode and decode and the summed length must
 * change together, or notes already on disk are no longer recognised.
 */
#include "records/file/save_note.h"

#include <array>
#include <cstring>

#include "records/base/endian.h"
#include "records/file/file_transfer.h"
#include "records/file/index_capacity.h"

namespace racelog::records {

namespace {

constexpr uint8_t kTag[4] = {'R', 'L', 's', 'n'};
constexpr int kSummed = 28;  // the note's own checksum covers bytes 0 to 27

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

}  // namespace

uint32_t crc_update(uint32_t sum, const uint8_t* bytes, size_t n) {
  // This undoes the final inversion of the call before, so summing 10 bytes and then 20 more gives
  // the same result as summing all 30 at once.
  uint32_t c = sum ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void SaveNote::encode(uint8_t* out) const {
  std::memcpy(out, kTag, 4);
  out[4] = kind;
  out[5] = copy_in_index ? 1 : 0;
  put_u16(out + 6, record_length);
  put_i32(out + 8, position);
  put_i32(out + 12, logical_end);
  put_u32(out + 16, new_sum);
  put_u32(out + 20, old_sum);
  put_i32(out + 24, copy_at);
  // The checksum comes last because it covers the bytes put above.
  put_u32(out + 28, crc_of(out, kSummed));
}

bool SaveNote::decode(const uint8_t* in, SaveNote& note) {
  // Tag, checksum and kind are tested before any field is set, so a false answer leaves note as it
  // was.
  if (std::memcmp(in, kTag, 4) != 0 || get_u32(in + 28) != crc_of(in, kSummed)) return false;
  if (in[4] != kAdd && in[4] != kRewrite) return false;
  note.kind = in[4];
  note.copy_in_index = (in[5] & 1) != 0;
  note.record_length = get_u16(in + 6);
  note.position = get_i32(in + 8);
  note.logical_end = get_i32(in + 12);
  note.new_sum = get_u32(in + 16);
  note.old_sum = get_u32(in + 20);
  note.copy_at = get_i32(in + 24);
  return true;
}

int32_t index_copy_position(const FileHeader& index_host, uint16_t record_length) {
  if (index_host.file_type != kIndexFile || index_host.node_size == 0 || index_host.additional_indexes < 0 ||
      index_host.additional_indexes > 31)
    return 0;
  // With node size 512 and one additional index the headers end at 128 and the first node starts
  // at 512, so a record of up to 384 bytes fits.
  const int64_t at = int64_t{kHeaderSize} * (index_host.additional_indexes + 1);
  const int64_t area = header_area_size(index_host.node_size, index_host.additional_indexes);
  return at + record_length <= area ? static_cast<int32_t>(at) : 0;
}

Status write_header_and_note(FileLevelState& layer, FileControl& host, const SaveNote* note) {
  // The block starts as zeros, so without a note the 32 bytes after the header are overwritten
  // with zeros, which decode rejects for lack of the tag.
  uint8_t block[kHeaderSize + kSaveNoteSize] = {};
  host.header.encode(block);
  if (note != nullptr) note->encode(block + kSaveNoteAt);
  return write_at(layer, host, 0, block, sizeof block);
}

}  // namespace racelog::records
