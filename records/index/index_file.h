#pragma once
// Index files at the file level: creation with the host header and the
// capacity fields, and the headers of additional indexes. Nodes and keys are
// the index level's (index_node.h, node_cache.h).

#include <cstdint>
#include <string_view>

#include "records/base/result.h"
#include "records/file/file_header.h"
#include "records/file/file_level_state.h"

namespace racelog::records {

// Makes a new index file (never over an existing one: kIndexExists) with its host
// header; the host slot is Open, the next additional_indexes slots Reserved.
// kBadMember, kBadFileNumber, kInUse, kNodeTooSmall, kKeyTooLong,
// kNameTooLong, kIndexExists, kCannotCreateIndex, or a header write error.
int create_index_file(FileLevelState& layer, int file_number, std::string_view name, int key_length,
                      int key_type, int duplicates, int additional_indexes, uint16_t extension_size,
                      int mode);

// Defines additional index k (slot host + k, Reserved) of an Open index file
// and writes the file's headers. kWrongFileType, kBadMember, kInUse,
// kNodeTooSmall, kKeyTooLong, or a write error.
int create_member_index(FileLevelState& layer, int host, int key_length, int key_type, int duplicates, int k);
// create_index_file's and create_member_index's outcomes as a Status,
// reported as they report them.
Status create_index_file_reported(FileLevelState& layer, int file_number, std::string_view name,
                                  int key_length, int key_type, int duplicates, int additional_indexes,
                                  uint16_t extension_size, int mode);
Status create_member_index_reported(FileLevelState& layer, int host, int key_length, int key_type,
                                    int duplicates, int k);

}  // namespace racelog::records
