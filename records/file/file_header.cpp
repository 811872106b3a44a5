/*
 * Translates a FileHeader between its fields in memory and its fixed block of kHeaderSize bytes on
 * disk, and works out where a data file's records begin. Both directions take their positions from
 * header_offset, so a field must be added to or moved in encode and decode together. Neither
 * judges a value: file_open.cpp checks the fields after decoding them.
 */
#include "records/file/file_header.h"

#include <cstring>

#include "records/base/endian.h"

namespace racelog::records {

namespace o = header_offset;

// write_headers_now passes an uninitialised block, so a header byte that nothing here sets would
// reach the disk with arbitrary content.
void FileHeader::encode(uint8_t out[kHeaderSize]) const {
  put_u16(out + o::kVersion, version);
  put_u16(out + o::kNodeSize, node_size);
  put_u16(out + o::kRecordLength, record_length);
  put_u16(out + o::kExtensionSize, extension_size);
  put_i16(out + o::kFileMode, file_mode);
  put_i16(out + o::kFileType, file_type);
  // Reserved bytes are carried through as read, so rewriting a header does not alter them.
  std::memcpy(out + o::kReserved12, reserved12, sizeof reserved12);
  out[o::kUpdateMark] = update_mark;
  out[o::kKeyType] = key_type;
  out[o::kDuplicates] = duplicates;
  out[o::kReserved19] = reserved19;
  put_i32(out + o::kEntryCount, entry_count);
  put_i32(out + o::kFreeChainHead, free_chain_head);
  put_i32(out + o::kLogicalEnd, logical_end);
  put_i32(out + o::kPhysicalEnd, physical_end);
  put_i32(out + o::kSerialCounter, serial_counter);
  put_i32(out + o::kRootNode, root_node);
  put_i32(out + o::kReserved44, reserved44);
  std::memcpy(out + o::kReserved48, reserved48, sizeof reserved48);
  put_u16(out + o::kLeafRoom, leaf_room);
  put_u16(out + o::kNodeRoom, node_room);
  put_u16(out + o::kLeafCapacity, leaf_capacity);
  put_u16(out + o::kBranchCapacity, branch_capacity);
  put_i16(out + o::kKeyLength, key_length);
  put_i16(out + o::kAdditionalIndexes, additional_indexes);
  put_i16(out + o::kMemberNumber, member_number);
}

// Accepts any bytes and overwrites the fields before they are checked. Counts such as
// additional_indexes are signed and can come out negative from a damaged file.
void FileHeader::decode(const uint8_t in[kHeaderSize]) {
  version = get_u16(in + o::kVersion);
  node_size = get_u16(in + o::kNodeSize);
  record_length = get_u16(in + o::kRecordLength);
  extension_size = get_u16(in + o::kExtensionSize);
  file_mode = get_i16(in + o::kFileMode);
  file_type = get_i16(in + o::kFileType);
  std::memcpy(reserved12, in + o::kReserved12, sizeof reserved12);
  update_mark = in[o::kUpdateMark];
  key_type = in[o::kKeyType];
  duplicates = in[o::kDuplicates];
  reserved19 = in[o::kReserved19];
  entry_count = get_i32(in + o::kEntryCount);
  free_chain_head = get_i32(in + o::kFreeChainHead);
  logical_end = get_i32(in + o::kLogicalEnd);
  physical_end = get_i32(in + o::kPhysicalEnd);
  serial_counter = get_i32(in + o::kSerialCounter);
  root_node = get_i32(in + o::kRootNode);
  reserved44 = get_i32(in + o::kReserved44);
  std::memcpy(reserved48, in + o::kReserved48, sizeof reserved48);
  leaf_room = get_u16(in + o::kLeafRoom);
  node_room = get_u16(in + o::kNodeRoom);
  leaf_capacity = get_u16(in + o::kLeafCapacity);
  branch_capacity = get_u16(in + o::kBranchCapacity);
  key_length = get_i16(in + o::kKeyLength);
  additional_indexes = get_i16(in + o::kAdditionalIndexes);
  member_number = get_i16(in + o::kMemberNumber);
}

int32_t first_record_position(uint16_t record_length) {
  // A length of 0 would divide by zero below.
  if (record_length == 0) return 0;
  const int32_t n = record_length;
  // Rounds 128 up to a multiple of the record length: 5 gives 132 / 5 * 5 = 130, 128 stays 128,
  // and 200 gives 200.
  return (128 + n - 1) / n * n;
}

}  // namespace racelog::records
