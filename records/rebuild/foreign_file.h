#pragma once
// Whether a file under one of a set's names can be that set's file at all,
// judged before anything of it is mended. A damaged file of the set keeps
// most of what its definition fixes; a file that keeps none of it (a text,
// a file of zeros, another set's data file of another record length) is
// someone else's, and the rebuild leaves it exactly as it is.
//
// The data file is not the set's when its header has neither the record
// length nor the format version of the set, when its header describes
// itself as a whole for another record length (its ends, its size on disk
// and its count of records all fit slots of that length), or when, with
// another record length, its first slot begins with neither the active nor
// the delete mark. The index file is not the set's when its version is not
// the format's and two or more of its node size, file type and key length
// differ from what the set's index has; a header of zeros is one whose
// making was cut short. One damaged field never makes a file foreign: a bit
// flipped or a field overwritten is damage, which the rebuild mends. A file
// shorter than a header is judged by the open and the rebuild as before.

#include "records/file/file_env.h"
#include "records/record/file_set_def.h"

namespace racelog::records {

enum class Kinship { kOurs, kForeign, kUnreadable };

// Judges the file `name` as the data file of `set` (read only).
Kinship judge_data_file(FileEnv& env, const char* name, const FileSetDef& set);
// Judges the file `name` as the index file of `set`, whose node size is
// node_size (read only). A missing file is the set's: the rebuild makes it.
Kinship judge_index_file(FileEnv& env, const char* name, const FileSetDef& set, int node_size);

}  // namespace racelog::records
