#pragma once
// open_or_recover: brings one file set open, whatever state it was left in.
// It opens the set; creates it when its data file does not exist; rebuilds
// it when it is damaged or has lost its index file, and then opens it again.
// An open that fails again straight after a rebuild ends the call: another
// rebuild would only do the same again.
//
// The worksheet's start and `racelog-db repair` both run it, so the two
// take the same steps and write the same console lines. The rebuild talks
// through the store's Console: it writes "\nRebuilding file <name>\n" there
// first, then the rebuild's progress lines, and its questions are answered
// from that console's read_line. Whatever the caller shows besides (a box,
// a line on standard error) it shows from the observer's calls.
//
// A set that opens is checked whole, as racelog-db verify checks it
// (records/check), when its data and index files together hold at most
// kFullCheckBytes: any problem found sends it through the rebuild like a
// damaged one. A larger set is checked as the open checks it (the headers)
// and as the record operations meet it (the program's own path). A set
// still not sound after its rebuild is opened all the same, with the first
// problem written to the console.
//
// A set that another program holds (file_set_lock.h) is never created or
// rebuilt: the call reports it through in_use and ends. A file that is not
// the set's (records/rebuild/foreign_file.h) ends the call as a failure of
// the rebuild with kForeignFileCode, the files unchanged.

#include <cstdint>

#include "records/store/record_store.h"

namespace racelog::records {

// The size up to which a set is checked whole when it opens: 4 MiB of data
// and index file (the worksheet's set is 2.5 KiB; about 10,000 of its
// records fit).
inline constexpr int64_t kFullCheckBytes = int64_t{4} << 20;

// The rebuild's answer to a file under the set's names that is not the
// set's; isam_error_file says which (the data file's number, or the index
// file's).
inline constexpr int kForeignFileCode = 123;

// The operation whose failure ended the call.
enum class RecoveryStep { kOpen, kCreate, kRebuild };

class RecoveryObserver {
 public:
  virtual ~RecoveryObserver() = default;

  // Asked before the step is taken; a refusal ends the call as a failure of
  // the open (failed with kOpen and the open's code). Both default to yes.
  virtual bool may_create(const FileSetDef&) { return true; }
  virtual bool may_rebuild(const FileSetDef&) { return true; }

  // After the set was created (it is open then) and after each rebuild that
  // succeeded (before the set is opened again).
  virtual void created(const FileSetDef&) {}
  virtual void rebuilt(const FileSetDef&) {}

  // The call ends without the set open: `step` answered `result` (its
  // code, the file that concerns and the system's reason, as the layer
  // left them when the call ended).
  virtual void failed(const FileSetDef& set, RecoveryStep step, const StoreResult& result) = 0;
  // The call ends without the set open: another program holds it.
  virtual void in_use(const FileSetDef& set) = 0;
};

// 0 with the set open, or the code that ended the call (after the observer
// was told). The store must be initialised (INTISAM).
int open_or_recover(RecordStore& store, FileSetDef& set, RecoveryObserver& observer);

}  // namespace racelog::records
