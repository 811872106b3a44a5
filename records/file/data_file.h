#pragma once
// Fixed-length data files: creation, record slots and the free-record chain.
//
// Layout: header at 0, zero bytes up to the first record position, then
// slots of record-length bytes up to the logical end, then 0xFF bytes up to
// the physical end (pre-extension). A slot whose first byte is 0xFF is free
// and holds the i32 position of the next free slot in bytes 1-4 (0 = end);
// the chain head is the most recently freed slot.
//
// The operations that take a file number report their result
// (file_level.h); allocate_record returns 0 on failure.

#include <cstdint>
#include <string_view>

#include "records/base/result.h"
#include "records/file/file_level_state.h"

namespace racelog::records {

// Makes a new data file (never over an existing one: kDataExists) and leaves
// it Open. kBadFileNumber, kInUse, kRecordTooShort, kNameTooLong,
// kDataExists, kCannotCreateData, or a header write error. Mode bit 0x0004
// is refused with kWrongFileType: variable-length files are not made here.
int create_data_file(FileLevelState& layer, int file_number, std::string_view name, uint16_t record_length,
                     uint16_t extension_size, int mode);
// create_data_file's outcome as a Status, reported as create_data_file
// reports it.
Status create_data_file_reported(FileLevelState& layer, int file_number, std::string_view name,
                                 uint16_t record_length, uint16_t extension_size, int mode);

// Takes a slot for a new record: the chain head, else new space at the end.
// Writes the header through; leaves the new serial number in
// layer.last_serial_number. The slot's position, or the failure (kReadOnly,
// kWrongFileType, kSerialExhausted, kChainBroken, a transfer error,
// kFileTooLarge, kCannotReopenExtended, ...).
Result<int32_t> take_record_slot(FileLevelState& layer, int file_number);
// take_record_slot's position, or 0 after a failure.
int32_t allocate_record(FileLevelState& layer, int file_number);

// Puts the slot at position on the free-record chain and writes the header.
// kReadOnly, kPositionZero, kPastLogicalEnd, kWrongFileType, kNotSlotStart,
// kAlreadyFree (already the chain head), or a write error.
int release_record(FileLevelState& layer, int file_number, int32_t position);

// Transfer record-length bytes at position. kWrongFileType (an index file),
// kPositionZero, kPastLogicalEnd, kNotSlotStart, kNoBuffer, a transfer
// error; writes also kReadOnly. The delete mark is not examined.
int read_record_at(FileLevelState& layer, int file_number, int32_t position, void* buffer);
int write_record_at(FileLevelState& layer, int file_number, int32_t position, const void* buffer);
// write_record_at's outcome as a Status, reported as write_record_at
// reports it.
Status write_record_reported(FileLevelState& layer, int file_number, int32_t position, const void* buffer);

// 0, kPositionZero or kPastLogicalEnd (past the logical end of the slot's
// file).
int check_position(FileLevelState& layer, FileControl& slot, int32_t position);

// What extend_file does to a file with header h when it grows by n bytes:
// the first new byte, the new ends, and where the 0xFF fill of a
// pre-extension starts (fills: else the file just grows with its writes);
// the fill runs to the new physical end. too_large when the file would pass
// the largest position.
struct ExtensionPlan {
  int64_t first = 0;
  int32_t logical_end = 0;
  int32_t physical_end = 0;
  bool fills = false;
  int32_t fill_from = 0;
  bool too_large = false;
};
ExtensionPlan plan_extension(const FileHeader& h, uint16_t n);

// Moves the logical end of slot's file on by n bytes and returns the position
// of the first new byte, or the failure (kFileTooLarge, kCannotReopenExtended).
// Pre-extends in steps of the extension size, filling with 0xFF. Used for
// records and for index nodes.
Result<int32_t> extend_file(FileLevelState& layer, FileControl& slot, uint16_t n);

}  // namespace racelog::records
