#pragma once
// FileHeader: the 64-byte header at the start of every data file, and one per
// index of an index file (index k's header at 64 * k). Encoded field by field
// at the offsets below, little-endian, packed.
//
//   0 u16 version          2 u16 node size        4 u16 record length
//   6 u16 extension size   8 i16 file mode       10 i16 file type
//  12 4 bytes reserved    16 u8 update mark      17 u8 key type
//  18 u8 duplicates flag  19 u8 reserved         20 i32 entry count
//  24 i32 free chain head 28 i32 logical end     32 i32 physical end
//  36 i32 serial counter  40 i32 root node       44 i32 reserved
//  48 2 bytes reserved    50 u16 leaf room       52 u16 node room
//  54 u16 leaf capacity   56 u16 branch capacity 58 i16 key length
//  60 i16 additional indexes                     62 i16 member number
//
// Invariants of a sound file: physical end >= logical end; in a data file the
// logical end is first record position - 1 plus a whole number of records.

#include <cstdint>

namespace racelog::records {

inline constexpr int kHeaderSize = 64;
inline constexpr uint16_t kFormatVersion = 97;

namespace header_offset {
inline constexpr int kVersion = 0;
inline constexpr int kNodeSize = 2;
inline constexpr int kRecordLength = 4;
inline constexpr int kExtensionSize = 6;
inline constexpr int kFileMode = 8;
inline constexpr int kFileType = 10;
inline constexpr int kReserved12 = 12;  // 4 bytes
inline constexpr int kUpdateMark = 16;
inline constexpr int kKeyType = 17;
inline constexpr int kDuplicates = 18;
inline constexpr int kReserved19 = 19;
inline constexpr int kEntryCount = 20;
inline constexpr int kFreeChainHead = 24;
inline constexpr int kLogicalEnd = 28;
inline constexpr int kPhysicalEnd = 32;
inline constexpr int kSerialCounter = 36;
inline constexpr int kRootNode = 40;
inline constexpr int kReserved44 = 44;  // 4 bytes
inline constexpr int kReserved48 = 48;  // 2 bytes
inline constexpr int kLeafRoom = 50;
inline constexpr int kNodeRoom = 52;
inline constexpr int kLeafCapacity = 54;
inline constexpr int kBranchCapacity = 56;
inline constexpr int kKeyLength = 58;
inline constexpr int kAdditionalIndexes = 60;
inline constexpr int kMemberNumber = 62;
}  // namespace header_offset

// File types (header offset 10).
inline constexpr int16_t kFixedDataFile = 0;
inline constexpr int16_t kIndexFile = 1;
inline constexpr int16_t kVariableDataFile = 2;

// Mode bits (argument of create and open; the header keeps the last open's).
inline constexpr int kModeNoEffect = 0x0001;
inline constexpr int kModeKeptOpen = 0x0002;  // not counted, never parked
inline constexpr int kModeVariable = 0x0004;  // variable-length data file
inline constexpr int kModeReadOnly = 0x0008;  // every write fails with 54

// Update mark values (header offset 16); 0 in a sound file.
inline constexpr uint8_t kMarkRebuilding = 0xFF;
inline constexpr uint8_t kMarkCompacted = 'c';
// Set (and flushed) before the first write of a record operation and cleared
// after its writes are flushed: a file met with it was left in the middle of
// an update, or found damaged, and is rebuilt.
inline constexpr uint8_t kMarkUpdating = 'u';

// The delete mark: first byte of a free record slot.
inline constexpr uint8_t kDeleteMark = 0xFF;

struct FileHeader {
  uint16_t version = 0;
  uint16_t node_size = 0;
  uint16_t record_length = 0;
  uint16_t extension_size = 0;
  int16_t file_mode = 0;
  int16_t file_type = 0;
  uint8_t reserved12[4] = {0, 0, 0, 0};
  uint8_t update_mark = 0;
  uint8_t key_type = 0;
  uint8_t duplicates = 0;
  uint8_t reserved19 = 0;
  int32_t entry_count = 0;
  int32_t free_chain_head = 0;
  int32_t logical_end = 0;
  int32_t physical_end = 0;
  int32_t serial_counter = 0;
  int32_t root_node = 0;
  int32_t reserved44 = 0;
  uint8_t reserved48[2] = {0, 0};
  uint16_t leaf_room = 0;
  uint16_t node_room = 0;
  uint16_t leaf_capacity = 0;
  uint16_t branch_capacity = 0;
  int16_t key_length = 0;
  int16_t additional_indexes = 0;
  int16_t member_number = 0;

  // Writes all 64 bytes; reserved fields are written as held (zero when new).
  void encode(uint8_t out[kHeaderSize]) const;
  // Reads all 64 bytes, reserved fields included, so a rewrite keeps them.
  void decode(const uint8_t in[kHeaderSize]);

  // Counts one entry more or less. The count comes from disk, so it is
  // stepped as the 32-bit word it is stored in: a damaged header holding
  // the extreme value wraps instead of overflowing.
  void count_entry(int32_t step) {
    entry_count = static_cast<int32_t>(static_cast<uint32_t>(entry_count) + static_cast<uint32_t>(step));
  }
};

// Smallest multiple of the record length that is at least 128: where the
// first record slot of a fixed-length data file begins. 0 for length 0.
int32_t first_record_position(uint16_t record_length);

}  // namespace racelog::records
