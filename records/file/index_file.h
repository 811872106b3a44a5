#pragma once
// Index files at the file level: creation with the host header and the
// capacity fields, and the headers of additional indexes. Nodes and keys are
// the index level's (index_node.h, node_cache.h).

#include <cstdint>
#include <string_view>

#include "records/file/file_header.h"
#include "records/file/file_level_state.h"

namespace racelog::records {

// Fills node size, node room and the capacity fields of header from its key
// length, key type and duplicates flag. 0, kKeyTooLong (key length above 64
// or below 1) or kNodeTooSmall (branch capacity below 3).
int set_index_capacities(FileHeader& header, int node_size);

// Makes a new index file (never over an existing one: kIndexExists) with its host
// header; the host slot is Open, the next additional_indexes slots Reserved.
// kBadMember, kBadFileNumber, kInUse, kNodeTooSmall, kKeyTooLong,
// kNameTooLong, kIndexExists, kCannotCreateIndex, or a header write error.
int create_index_file(FileLevelState& layer, int file_number, std::string_view name,
                      int key_length, int key_type, int duplicates,
                      int additional_indexes, uint16_t extension_size, int mode);

// Defines additional index k (slot host + k, Reserved) of an Open index file
// and writes the file's headers. kWrongFileType, kBadMember, kInUse,
// kNodeTooSmall, kKeyTooLong, or a write error.
int create_member_index(FileLevelState& layer, int host, int key_length, int key_type,
                        int duplicates, int k);

}  // namespace racelog::records
