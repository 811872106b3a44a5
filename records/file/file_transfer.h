#pragma once
// The positioned transfer through which every byte of a record file is read
// and written, and the per-file flush. A slot of an additional index uses its
// host's handle. Each transfer is one positioned call of the env: no file
// position is kept between transfers.
//
// These are building blocks of the operations, not operations themselves:
// they leave file_error_code alone on success and set it on failure (the
// codes are those of file_errors.h).

#include <cstdint>

#include "records/file/file_level_state.h"

namespace racelog::records {

// The slot holding the handle, name and ends of slot's file.
FileControl& host_of(FileLevelState& layer, FileControl& slot);

// Reads n bytes at position into buffer; n = 0 means the record length.
// 0, or kSeekFailed / kShortRead (fewer bytes read).
int read_at(FileLevelState& layer, FileControl& slot, int32_t position, void* buffer, int n);
// Writes n bytes at position; n = 0 means the record length.
// 0, or kSeekFailed / kShortWrite (fewer bytes written).
int write_at(FileLevelState& layer, FileControl& slot, int32_t position, const void* buffer, int n);
// write_at for a caller that does not report the failure: returns the code
// and leaves file_error_code alone.
int write_at_unreported(FileLevelState& layer, FileControl& slot, int32_t position, const void* buffer,
                        int n);

// Writes count bytes of value from position on, in pieces. 0 or write_at's
// error; the unreported form leaves file_error_code alone.
int fill_at(FileLevelState& layer, FileControl& slot, int32_t position, int64_t count, uint8_t value);
int fill_at_unreported(FileLevelState& layer, FileControl& slot, int32_t position, int64_t count,
                       uint8_t value);

// Reads up to n bytes at position, telling the end of the file (got < n)
// apart from a failure: 0 with got set, or kSeekFailed / kShortRead (the read
// itself failed).
int read_up_to(FileLevelState& layer, FileControl& slot, int32_t position, void* buffer, int n, int& got);

// Puts the written data of the file of this file number on the disk (one
// file, not the whole machine). 0, or an activate_slot error, or kShortWrite.
int flush_file(FileLevelState& layer, int file_number);

}  // namespace racelog::records
