#pragma once
// The description of a file set: one fixed-length data file and its indexes,
// all kept in one index file. Definitions are built into the program; the
// layer reads them and writes only `current_data_file_number`.

#include <cstddef>
#include <cstdint>

#include "records/index/key_def.h"

namespace racelog::records {

// One file set. The data file is base_name + ".dat", the index file
// base_name + ".idx"; index i is file number data + 1 + i.
struct FileSetDef {
  const char* base_name;
  int16_t data_file_number;  // negative: the layer chooses
  uint16_t record_length;
  uint16_t data_extension;
  int16_t data_file_mode;
  int16_t index_count;  // 0 to 10
  uint16_t index_extension;
  int16_t index_file_mode;
  const IndexDef* indexes;           // index_count entries
  const char* field_names[2];        // not used by the layer
  int16_t current_data_file_number;  // output: set while the set is open, -1 after a failure
};

// A set's file name, the one way the layer, its checker and the program
// name a set's files: the first 64 characters (at most) of the base name,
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

// The worksheet's file set: "racelog.dat" with one 378-byte record and
// "racelog.idx" with one index, "RACELOG_idx", whose 12-byte key is the first
// weight (record bytes 1 to 8, mode 9) followed by the record position.
// Returns a fresh copy, so each caller has its own output field.
FileSetDef racelog_file_set();

// Byte layout of the worksheet's record, which the maintainer's tool shows.
inline constexpr int kRacelogFactorCount = 13;
inline constexpr int kRacelogWeightOffset = 1;  // + 8 r: little-endian double
inline constexpr int kRacelogNameOffset = 105;  // + 21 r: 20 characters and a NUL
inline constexpr int kRacelogNameSize = 21;

}  // namespace racelog::records
