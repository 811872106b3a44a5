#pragma once
// The life cycle of a file's slots. A Closed slot is taken into use by
// open_file, create_data_file, create_index_file and the rebuild (which
// opens a data file by hand) through open_slot_file / create_slot_file, and
// the slots of a file are given back by close_file, abandon_file and a
// failed creation through close_slots.

#include <string_view>

#include "records/base/result.h"
#include "records/file/file_level_state.h"

namespace racelog::records {

// Takes the Closed slot of file_number for the existing file `name` (which
// fits the name field): a fresh slot (header zero, no stamp, no kept mark,
// nothing unflushed) holding the file's OS handle, counted against the
// open-file limit when `counted`. The slot stays Closed for the caller to
// set. Success, or the failure with the system's reason:
// kCannotOpenExisting for a file that is there but cannot be opened, else
// kCannotOpen.
Status open_slot_file(FileLevelState& layer, int file_number, std::string_view name, bool counted);

// As open_slot_file for a file created exclusively. Success, or the failure
// with the system's reason: exists_code when the file exists already, else
// failed_code.
Status create_slot_file(FileLevelState& layer, int file_number, std::string_view name, bool counted,
                        int exists_code, int failed_code);

// Leaves the slots first..last (those in the table) Closed and unstamped.
void close_slots(FileLevelState& layer, int first, int last);

}  // namespace racelog::records
