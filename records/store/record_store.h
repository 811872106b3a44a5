#pragma once
// RecordStore: the record layer as the program sees it, and all that the
// program sees of it. It owns the layer's state (one LayerState over the
// given FileEnv and Console) and offers the record operations, the rebuild
// and what the start-up check needs; tests reach the state through layer().
// Results are status codes: 0, or the code also left in isam_error_code()
// with the file it concerns in isam_error_file().
//
// The facade sits above the rebuild, which it offers, so it has a folder of
// its own at the top of records/.

#include <cstdint>
#include <functional>
#include <string>

#include "records/base/console.h"
#include "records/file/file_env.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"

namespace racelog::records {

class RecordStore {
 public:
  RecordStore(FileEnv& env, Console& console) : layer_(env, console) {}
  // Closes whatever is still open (everything is written through already).
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // See record_layer.h, file_set_open.h and record_ops.h.
  int INTISAM(int buffers, int files, int node_sectors);
  int OPNIFIL(FileSetDef& set);
  int CREIFIL(FileSetDef& set);
  int close_all_files();
  int close_file_set(FileSetDef& set);
  int FRSREC(int file_number, void* buffer);
  int ADDREC(int data_file, void* buffer);
  int RWTREC(int data_file, const void* buffer);
  // See rebuild.h.
  int RBLIFIL(FileSetDef& set);

  // From now on each set's lock is held from its first open until
  // close_all_files (file_set_lock.h): closing a set for its rebuild, a
  // failed open and the rebuild leave it held, so no other program gets
  // the set between the steps of a rescue. The worksheet and racelog-db
  // hold their sets so.
  void hold_set_locks() { layer_.records.hold_locks = true; }

  // Whether the set's data file exists, under the name OPNIFIL gives it.
  bool data_file_exists(const FileSetDef& set);
  // Called by a fatal error of the layer before it prints its line and ends
  // the process, so that the program can hand the terminal back first.
  void set_before_fatal_exit(std::function<void()> hook);

  int16_t isam_error_code() const { return layer_.records.isam_error_code; }
  int16_t isam_error_file() const { return layer_.records.isam_error_file; }
  // The operating system's reason for the last file call that failed
  // (empty when none did).
  std::string last_system_failure() const { return layer_.env.last_failure(); }

  LayerState& layer() { return layer_; }
  const LayerState& layer() const { return layer_; }

 private:
  LayerState layer_;
};

}  // namespace racelog::records
