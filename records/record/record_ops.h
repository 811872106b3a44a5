#pragma once
// The record operations. Each keeps the data file and the indexes of its set
// in step: a failure part-way is undone (a failed undo answers 105), and
// every file that a completed operation or an undo wrote is flushed to disk
// before it returns. Buffers hold exactly the data file's record length.
// No operation allocates memory for a data file opened through its set.

#include <cstdint>

#include "records/record/layer_state.h"

namespace racelog::records {

// Reads the first record into buffer and makes it current: for a data file
// the first active record in file order, for an index the record of its
// lowest key. 0; 101 (no record / no key); 114 (the index names a free
// slot); 48 (a file type that cannot be read this way, or an index not
// registered with a data file); 33 (no buffer); file and index level codes.
int FRSREC(LayerState& layer, int file_number, void* buffer);

// Stores buffer as a new record of data file d and adds its keys to every
// index of d. A serial-number segment gets the new serial number, written
// into the caller's buffer (most significant byte first). 0; 2 (the key is
// in a unique index already); 48 (not a fixed-length data file); 114 (the
// buffer begins with the delete mark); 33; 105 (undo failed); file and index
// level codes. On failure the indexes are as before and the slot is free.
// A flush failure after a completed add answers 37: the record is in place
// and current, but may not have reached the disk.
int ADDREC(LayerState& layer, int d, void* buffer);

// Replaces the current record of data file d with buffer and replaces the
// keys that change (unchanged keys cost nothing). 0; 100 (no current
// record); 2; 48; 114; 33; 105; file and index level codes. On failure the
// indexes and the stored record are as before. The current record stays;
// its image becomes buffer. A flush failure after a completed rewrite
// answers 37, as for ADDREC.
int RWTREC(LayerState& layer, int d, const void* buffer);

}  // namespace racelog::records
