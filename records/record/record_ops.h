#pragma once
// The record operations. Each keeps the data file and the indexes of its set
// in step: a failure part-way is undone (a failed undo answers
// kUndoFailed), and
// every file that a completed operation or an undo wrote is flushed to disk
// before it returns. Buffers hold exactly the data file's record length.
// No operation allocates memory for a data file opened through its set.

#include <cstdint>

#include "records/base/result.h"
#include "records/record/layer_state.h"

namespace racelog::records {

// Reads the first record into buffer and makes it current: for a data file
// the first active record in file order, for an index the record of its
// lowest key. 0; kNoRecord (no record / no key); kDeleteMarked (the index
// names a free slot); kWrongFileType (a file type that cannot be read this
// way, or an index not registered with a data file); kNoBuffer; file and
// index level codes.
int FRSREC(LayerState& layer, int file_number, void* buffer);
// FRSREC's outcome as a Status (reported as FRSREC reports it).
Status first_record_of(LayerState& layer, int file_number, void* buffer);

// Stores buffer as a new record of data file d and adds its keys to every
// index of d. A serial-number segment gets the new serial number, written
// into the caller's buffer (most significant byte first). 0; kKeyExists (the
// key is in a unique index already); kWrongFileType (not a fixed-length data
// file); kDeleteMarked (the buffer begins with the delete mark); kNoBuffer;
// kUndoFailed; file and index level codes. On failure the indexes are as
// before and the slot is free. A flush failure after a completed add
// answers kShortWrite: the record is in place and current, but may not have
// reached the disk.
int ADDREC(LayerState& layer, int d, void* buffer);
// ADDREC's outcome as a Status (reported as ADDREC reports it).
Status store_record(LayerState& layer, int d, void* buffer);

// Replaces the current record of data file d with buffer and replaces the
// keys that change (unchanged keys cost nothing). 0; kNoCurrentRecord;
// kKeyExists; kWrongFileType; kDeleteMarked; kNoBuffer; kUndoFailed; file
// and index level codes. On failure the indexes and the stored record are
// as before. The current record stays; its image becomes buffer. A flush
// failure after a completed rewrite answers kShortWrite, as for ADDREC.
int RWTREC(LayerState& layer, int d, const void* buffer);
// RWTREC's outcome as a Status (reported as RWTREC reports it).
Status rewrite_set_record(LayerState& layer, int d, const void* buffer);

}  // namespace racelog::records
