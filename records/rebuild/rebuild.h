#pragma once
// RBLIFIL: brings a damaged file set back into use. The data file's header
// is checked against the definition (with a yes/no dialogue on the console
// where they disagree), its free-record chain, active-record count and ends
// are rebuilt by walking its slots, and then the index file is deleted,
// created afresh and every index reloaded from the records in sorted
// batches. Progress lines, questions and answers go through layer.console.
//
// The data file carries the update mark 0xFF from the start of its walk
// until every index has been loaded and flushed, and the index file carries
// it from its recreation until its load is flushed, so a rebuild stopped at
// any point is met again as kInconsistent. The set's lock (file_set_lock.h)
// is held throughout: a set that another program has open answers kSetInUse.

#include <cstddef>

#include "records/base/result.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"

namespace racelog::records {

// Error numbers of the rebuild itself (isam_error_code).
namespace rebuild_error {
inline constexpr int kNoRecordBuffer = 120;
inline constexpr int kNoBatchArea = 121;
inline constexpr int kVariableModeDiffers = 122;  // header and definition disagree on bit 0x0004
// The file under the data or the index file's name is not this set's
// (foreign_file.h); isam_error_file says which. Nothing was written.
inline constexpr int kForeignFile = 123;
}  // namespace rebuild_error

// Rebuilds the set; its files must be closed. 0 with every file of the set
// closed again (the caller opens the set afresh), or the first failure's
// code, also left in isam_error_code with the file in isam_error_file:
// kNotInitialised, kTooManyIndexes, kInUse (file numbers in use), kSetInUse
// (in use by another program), kNotOpen, kCannotOpen, kCannotOpenExisting (a
// file that is there but cannot be opened, which is never deleted),
// kRecordTooShort (a record length below 5 kept by the dialogue),
// kForeignFile (a file that is not the set's, judged before anything is
// written or asked),
// kWrongFileType (a variable-length data file), the rebuild's own codes
// (rebuild_error), kTooManySegments, kKeyLengthMismatch, the file level's
// codes and any ADDKEY code but kKeyExists. After a failure the files
// are closed again, the data file keeping its update mark if it was set,
// and an index file that this rebuild had begun to load is deleted, so
// that the next start rebuilds the set instead of opening a partial index.
// A unique index drops the keys of records whose key value is already in
// it: each is reported on the console and the record stays without a key.
// When the console's input ends, a yes/no question takes "n" and the
// closing RETURN prompt goes on: the rebuild never waits on input that
// cannot come.
int RBLIFIL(LayerState& layer, FileSetDef& set);

// How the rebuild loads the keys into an index. Both leave the same bytes
// in the index file; they differ only in the work done on the way.
enum class IndexLoad {
  kBulk,      // in memory, every node written once at the end (index_bulk_load.h)
  kKeyByKey,  // ADDKEY for every key, each change written through
};
// The memory the rebuild may keep the data walk's keys in, for all indexes
// together (4 + key length bytes a key, in pieces of 2 MiB that each load
// hands on to its nodes as its batches take the keys, so that they shrink
// while the tree grows), so that the data file is read once. The default holds the
// worksheet's keys up to the data file's largest size. A set whose keys
// would need more has the data file read again by each index's load; both
// ways leave the same bytes.
inline constexpr size_t kKeptKeysBudget = size_t{96} << 20;
int RBLIFIL(LayerState& layer, FileSetDef& set, IndexLoad load, size_t kept_keys_budget = kKeptKeysBudget);
// RBLIFIL's outcome as a Status (reported as RBLIFIL reports it).
Status rebuild_file_set(LayerState& layer, FileSetDef& set, IndexLoad load = IndexLoad::kBulk,
                        size_t kept_keys_budget = kKeptKeysBudget);

}  // namespace racelog::records
