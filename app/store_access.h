#pragma once
// Store access on the weights file set: the three wrappers of the record
// operations the worksheet makes, and the fatal report they end in. Each
// wrapper passes on 0 and the one result the worksheet handles (101 no
// record; 2 duplicate key); any other result is reported and ends the
// program with status 1.

#include "app/shared/weights_record.h"
#include "records/store/record_store.h"

namespace racelog::app {

class StoreAccess {
 public:
  // `restore_terminal` as for Worksheet: called before the report's line.
  StoreAccess(records::RecordStore& store, void (*restore_terminal)())
      : store_(store), restore_terminal_(restore_terminal) {}
  StoreAccess(const StoreAccess&) = delete;
  StoreAccess& operator=(const StoreAccess&) = delete;

  int dbm_FRSREC(int file, WeightsRecord& buffer);
  int dbm_ADDREC(int file, WeightsRecord& record);
  int dbm_RWTREC(int file, WeightsRecord& record);

  // Restores the terminal, writes "racelog: Store error: ..." to standard error
  // (the result's code and file, and for a refused write or close the
  // system's reason), closes all record files and ends with status 1.
  [[noreturn]] void report_store_error(const char* text, const records::StoreResult& result);

  // The store itself, for a sequence that looks at its results before
  // anything is fatal (the save).
  records::RecordStore& store() { return store_; }

 private:
  records::RecordStore& store_;
  void (*restore_terminal_)();
};

}  // namespace racelog::app
