#pragma once
// Loading the weights and factor names before the worksheet run and saving
// them after it. The store holds one record: added by the first run,
// rewritten by every later one.

#include "app/cell_values.h"
#include "app/shared/weights_record.h"
#include "app/startup_check.h"
#include "app/store_access.h"

namespace racelog::app {

class WeightsLoadSave {
 public:
  // `values` holds the weights (cell_values.h), `record` the names and, for
  // the save, the image stored; `check` rebuilds a set the save finds
  // damaged.
  WeightsLoadSave(StoreAccess& access, StartupCheck& check, CellValues& values, WeightsRecord& record)
      : access_(access), check_(check), values_(values), record_(record) {}
  WeightsLoadSave(const WeightsLoadSave&) = delete;
  WeightsLoadSave& operator=(const WeightsLoadSave&) = delete;

  // Reads the stored record: its weights go into the weight cells' values,
  // its names stay in the record. Without a record, the default weights
  // and names; the record's weights stay 0.0 until the save.
  void load_weights();
  // Copies the weight cells' values into the record and stores it: added
  // when the store holds none, else the stored one rewritten. Damage met on
  // the way is rebuilt and the save made again; any other failure is fatal.
  void save_weights();
  // The save's record operations with their result, nothing fatal: the
  // read of the stored record, then the add or the rewrite. 0 or the code,
  // with the wrapper's text of the failing one in *text.
  records::StoreResult store_weights_record(const char** text);

 private:
  StoreAccess& access_;
  StartupCheck& check_;
  CellValues& values_;
  WeightsRecord& record_;
};

}  // namespace racelog::app
