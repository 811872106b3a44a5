#pragma once
// Opening and creating a file set: one data file d and its index file d + 1,
// whose first index is file d + 1 and whose additional index i is d + 1 + i.

#include "records/base/result.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"

namespace racelog::records {

// Chooses the data file number of a set: its own when it gives one (the
// slots d ... d + index count must be Closed: kInUse, or kBadFileNumber
// outside the table, with that file number), otherwise the lowest d from 0
// up to slot count - index count - 3 whose slots are all Closed (none:
// kInUse with isam_error_file
// one past the last number tried). Sets the set's current data file number
// to -1 first. Returns d or the failure.
Result<int> data_file_number_for(LayerState& layer, FileSetDef& set);
// data_file_number_for's d, or -1 after a failure.
int choose_file_numbers(LayerState& layer, FileSetDef& set);

// The first steps of OPNIFIL, CREIFIL and RBLIFIL: clears the set's
// current data file number, refuses an uninitialised layer
// (kNotInitialised) and an index count outside 0..10 (kTooManyIndexes),
// then chooses the file
// numbers. Returns d or the failure.
Result<int> begin_set_operation(LayerState& layer, FileSetDef& set);

// Registers index i of the set (file d + 1 + i) with data file d: its entry
// in d's index list, its key segments, empty-key byte and null-key flag, and
// d's serial-segment offset when a segment has mode 3. kTooManySegments
// (segment count outside 0..10) or kKeyLengthMismatch (segment lengths + 4
// with duplicates, else + 0, do not add up to the key length), always
// reported with file d + 1 + i.
Status register_index(LayerState& layer, const FileSetDef& set, int d, int i);

// Opens the set's "<base>.dat" and "<base>.idx" and registers its indexes.
// 0; kCannotOpen when a file is missing (isam_error_file says which);
// kCannotOpenExisting when one is there but cannot be opened for reading
// and writing; kSetInUse when another program has the set open (its data
// file is locked); kInconsistent when a file
// carries the update mark, does not agree with the definition (record
// length; key length, key type or duplicates flag of an index; file types),
// or has a header that no sound file has (a type, node size, version, key
// length or index count out of place; an index file too short for its
// header): every such index file, and every such data file header, is
// mended by a rebuild;
// kInUse when the file numbers are in use; kTooManyIndexes,
// kTooManySegments, kKeyLengthMismatch for a bad definition; other open errors
// of open_file. A failure leaves both files closed and the set's current
// data file number -1.
int OPNIFIL(LayerState& layer, FileSetDef& set);
// OPNIFIL's outcome as a Status (reported as OPNIFIL reports it).
Status open_file_set(LayerState& layer, FileSetDef& set);

// Closes the files of a set that OPNIFIL or CREIFIL opened and gives up its
// lock; the set's current data file number becomes -1. 0, or the first
// close's error. Nothing when the set is not open.
int close_file_set(LayerState& layer, FileSetDef& set);

// Creates both files of the set (never over existing files: kDataExists,
// kIndexExists) and leaves them open with the indexes registered. A failure leaves
// neither file open and deletes what this call created.
//
// The files are made under their temporary names (see SetFileName::temporary)
// in the same directory and flushed; then the data file is renamed into
// place, then the index file, and the directory is flushed. A program
// stopped at any point leaves either no data file (the next start creates
// the set) or a complete data file with or without its index (the next
// start rebuilds the index); temporary files left by such a stop are
// removed by the next creation. kSetInUse when another program is creating
// the set at the same time; kCannotCreateData (data file) or
// kCannotCreateIndex (index file) when a rename
// or the directory flush fails.
int CREIFIL(LayerState& layer, FileSetDef& set);
// CREIFIL's outcome as a Status (reported as CREIFIL reports it).
Status create_file_set(LayerState& layer, FileSetDef& set);

}  // namespace racelog::records
