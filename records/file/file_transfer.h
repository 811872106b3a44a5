#pragma once
// The positioned transfer through which every byte of a record file is read
// and written, and the per-file flush. A slot of an additional index uses its
// host's handle. Each transfer is one positioned call of the env: no file
// position is kept between transfers.
//
// These are building blocks of the operations, not operations themselves:
// they return their failure (a code of file_errors.h, with the system's
// error number of the env call that failed) and leave
// file_error_code alone; flush_file, which takes a file number, is an
// operation and reports its result (file_level.h).

#include <cstdint>

#include "records/base/result.h"
#include "records/file/file_level_state.h"

namespace racelog::records {

// The slot holding the handle, name and ends of slot's file.
FileControl& host_of(FileLevelState& layer, FileControl& slot);

// Reads n bytes at position into buffer; n = 0 means the record length.
// Success, or kSeekFailed / kShortRead (fewer bytes read).
Status read_at(FileLevelState& layer, FileControl& slot, int32_t position, void* buffer, int n);
// Writes n bytes at position; n = 0 means the record length.
// Success, or kSeekFailed / kShortWrite (fewer bytes written).
Status write_at(FileLevelState& layer, FileControl& slot, int32_t position, const void* buffer, int n);
// Writes count bytes of value from position on, in pieces. Success or
// write_at's failure.
Status fill_at(FileLevelState& layer, FileControl& slot, int32_t position, int64_t count, uint8_t value);

// Reads up to n bytes at position, telling the end of the file apart from a
// failure: the count of bytes read (below n at the end), or kSeekFailed /
// kShortRead (the read itself failed).
Result<int> read_up_to(FileLevelState& layer, FileControl& slot, int32_t position, void* buffer, int n);

// Puts the written data of the file of this file number on the disk (one
// file, not the whole machine). 0, or an activate_slot error, or kShortWrite.
int flush_file(FileLevelState& layer, int file_number);
// flush_file's outcome as a Status, reported as flush_file reports it.
Status flush_file_reported(FileLevelState& layer, int file_number);

}  // namespace racelog::records
