#pragma once
// One program at a time on a file set: while a set is open, and while it is
// created or rebuilt, the layer holds an exclusive advisory lock on its data
// file. A program that finds the lock held by another is refused at once
// (56) and never waits: it must not take the other's update in progress for
// damage and rebuild the set under its feet.
//
// The lock has a handle of its own, so it lasts while the layer's handles of
// the data file are closed and opened again (pre-extension, parking, the
// rebuild's steps). It belongs to the data file number's entry of the record
// tables.

#include "records/layer_state.h"

namespace racelog::records {

// Takes the lock on the file `name` for the set of data file d, unless that
// set already holds one. 0: held, or the file cannot be opened at all (the
// open that follows reports why); 56 when another holder has it.
int lock_file_set(LayerState& layer, int d, const char* name);

// Gives up the lock of the set of data file d, if it holds one.
void unlock_file_set(LayerState& layer, int d);

// Gives up every lock held: close_all_files does this last.
void unlock_all_file_sets(LayerState& layer);

}  // namespace racelog::records
