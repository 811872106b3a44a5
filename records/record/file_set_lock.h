#pragma once
// One program at a time on a file set: while a set is open, and while it is
// created or rebuilt, the layer holds an exclusive advisory lock on its data
// file. A program that finds the lock held by another is refused at once
// (kSetInUse) and never waits: it must not take the other's update in progress for
// damage and rebuild the set under its feet.
//
// The lock has a handle of its own, so it lasts while the layer's handles of
// the data file are closed and opened again (pre-extension, parking, the
// rebuild's steps). It belongs to the data file number's entry of the record
// tables.
//
// A program that holds its sets (RecordTables::hold_locks) keeps each lock
// from the set's first open until close_all_files: a set closed for its
// rebuild, a failed open and the rebuild itself leave the lock where it is,
// so that no other program can take the set between the steps of a
// rescue. Only a lock that no longer names the set's file is let go at
// once (a creation abandoned, a name taken by another file).

#include "records/base/result.h"
#include "records/record/layer_state.h"

namespace racelog::records {

// Takes the lock on the file `name` for the set of data file d, unless that
// set already holds one under that name (one held under another name is
// given up first). Success: held; else the failure with the system's
// reason: kSetInUse when another holder has it; kCannotOpen when the file
// is not there (it vanished), kCannotOpenExisting when it is there but
// cannot be locked. Nothing goes on unlocked.
Status lock_file_set(LayerState& layer, int d, const char* name);

// Whether the set of data file d holds its lock on the very file that
// `handle` (of the layer's env) has open: the name may have been given to
// another file between the lock and the open.
bool lock_holds(LayerState& layer, int d, int handle);

// Gives up the lock of the set of data file d, if it holds one, unless the
// layer holds its locks until close_all_files.
void unlock_file_set(LayerState& layer, int d);

// Gives up the lock of the set of data file d whatever hold_locks says: the
// file it was taken on is no longer the set's.
void drop_file_set_lock(LayerState& layer, int d);

// Gives up every lock held: close_all_files does this last.
void unlock_all_file_sets(LayerState& layer);

}  // namespace racelog::records
