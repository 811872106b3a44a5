#pragma once
// Opening and creating a file set: one data file d and its index file d + 1,
// whose first index is file d + 1 and whose additional index i is d + 1 + i.

#include <cstddef>

#include "records/file_set_def.h"
#include "records/layer_state.h"

namespace racelog::records {

// A set's file name: the first 64 characters (at most) of the base name,
// then the extension (".dat" or ".idx"). A name that then does not fit a
// slot's name field is refused by the file level.
struct SetFileName {
  static constexpr size_t kBaseNameLimit = 64;
  SetFileName(const char* base, const char* extension);
  // The name under which CREIFIL makes the file before it renames it into
  // place: the same name with its last character replaced by '~' (so
  // "racelog.da~", "racelog.id~"), no longer than the file's own.
  SetFileName temporary() const;
  char text[kBaseNameLimit + 8];
};

// Chooses the data file number of a set: its own when it gives one (the
// slots d ... d + index count must be Closed: 46, or 22 outside the table,
// with that file number), otherwise the lowest d from 0 up to slot count -
// index count - 3 whose slots are all Closed (none: 46 with isam_error_file
// one past the last number tried). Sets the set's current data file number
// to -1 first. Returns d, or -1 with the error in isam_error_code.
int choose_file_numbers(LayerState& layer, FileSetDef& set);

// The first steps of OPNIFIL, CREIFIL and RBLIFIL: clears isam_error_code
// and the set's current data file number, refuses an uninitialised layer
// (47) and an index count outside 0..10 (107), then chooses the file
// numbers. Returns d, or -1 with the error in isam_error_code.
int begin_set_operation(LayerState& layer, FileSetDef& set);

// Registers index i of the set (file d + 1 + i) with data file d: its entry
// in d's index list, its key segments, empty-key byte and null-key flag, and
// d's serial-segment offset when a segment has mode 3. 109 (segment count
// outside 0..10) or 115 (segment lengths + 4 with duplicates, else + 0, do
// not add up to the key length), with file d + 1 + i.
int register_index(LayerState& layer, const FileSetDef& set, int d, int i);

// Opens the set's "<base>.dat" and "<base>.idx" and registers its indexes.
// 0; 12 when a file is missing (isam_error_file says which); 55 when one is
// there but cannot be opened for reading and writing; 56 when another
// program has the set open (its data file is locked); 14 when a file
// carries the update mark, does not agree with the definition (record
// length; key length, key type or duplicates flag of an index; file types),
// or is an index file too short for its header;
// 124 when the index file holds another number of indexes; 46 when the file
// numbers are in use; 107, 109, 115 for a bad definition; other open errors
// of open_file. A failure leaves both files closed and the set's current
// data file number -1.
int OPNIFIL(LayerState& layer, FileSetDef& set);

// Creates both files of the set (never over existing files: 19 data, 18
// index) and leaves them open with the indexes registered. A failure leaves
// neither file open and deletes what this call created.
//
// The files are made under their temporary names (see SetFileName::temporary)
// in the same directory and flushed; then the data file is renamed into
// place, then the index file, and the directory is flushed. A program
// stopped at any point leaves either no data file (the next start creates
// the set) or a complete data file with or without its index (the next
// start rebuilds the index); temporary files left by such a stop are
// removed by the next creation. 56 when another program is creating the
// set at the same time; 17 (data file) or 16 (index file) when a rename
// or the directory flush fails.
int CREIFIL(LayerState& layer, FileSetDef& set);

}  // namespace racelog::records
