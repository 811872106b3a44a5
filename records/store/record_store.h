#pragma once
// RecordStore: the record layer as the program sees it, and all that the
// program sees of it. It owns the layer's state (one LayerState over the
// given FileEnv and Console, kept out of sight behind a pointer) and offers
// the record operations, the rebuild and what the start-up check needs.
// Each call gives its result as a StoreResult: the code (0, or the code
// also left in isam_error_code()), the file it concerns and the operating
// system's reason, so that a caller reads nothing from the store after the
// call. Tests reach the state through records/store/testing/store_layer.h.
//
// The facade sits above the rebuild, which it offers, so it has a folder of
// its own at the top of records/.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace racelog::records {

class Console;
class Status;
class FileEnv;
struct FileSetDef;
struct LayerState;
class RecoveryObserver;

// What a store call gave back. `code` is 0 or the layer's error code;
// `file` the file number that code concerns (isam_error_file() just after
// the call); `reason` the operating system's reason for the file call that
// failed, when the call failed and the system gave one (empty otherwise).
// It converts to its code, for callers that only look at that.
struct StoreResult {
  int code = 0;
  int16_t file = 0;
  std::string reason;

  bool ok() const { return code == 0; }
  operator int() const { return code; }  // NOLINT(google-explicit-constructor)
};

class RecordStore {
 public:
  RecordStore(FileEnv& env, Console& console);
  // Closes whatever is still open (everything is written through already).
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // See record_layer.h, file_set_open.h and record_ops.h.
  StoreResult INTISAM(int buffers, int files, int node_sectors);
  StoreResult OPNIFIL(FileSetDef& set);
  StoreResult CREIFIL(FileSetDef& set);
  StoreResult close_all_files();
  StoreResult close_file_set(FileSetDef& set);
  StoreResult FRSREC(int file_number, void* buffer);
  StoreResult ADDREC(int data_file, void* buffer);
  StoreResult RWTREC(int data_file, const void* buffer);
  // See rebuild.h.
  StoreResult RBLIFIL(FileSetDef& set);

  // From now on each set's lock is held from its first open until
  // close_all_files (file_set_lock.h): closing a set for its rebuild, a
  // failed open and the rebuild leave it held, so no other program gets
  // the set between the steps of a rescue. The worksheet and racelog-db
  // hold their sets so.
  void hold_set_locks();

  // Whether the set's data file exists, under the name OPNIFIL gives it.
  bool data_file_exists(const FileSetDef& set);
  // Called by a fatal error of the layer before it prints its line and ends
  // the process, so that the program can hand the terminal back first.
  void set_before_fatal_exit(std::function<void()> hook);

  // The layer's error variables as the last call left them, and the
  // operating system's reason for the last file call that failed (empty
  // when none did); a call's own result carries the same.
  int16_t isam_error_code() const;
  int16_t isam_error_file() const;
  std::string last_system_failure() const;

 private:
  friend struct StoreTesting;  // records/store/testing/store_layer.h
  friend int open_or_recover(RecordStore& store, FileSetDef& set, RecoveryObserver& observer);

  // The result of a call that answered `code`, with the file and the
  // system's reason as the layer left them.
  StoreResult result_of(int code) const;
  // The result of a call that answered `status`: its code, file and the
  // system's reason carried with it.
  StoreResult result_of(const Status& status) const;

  std::unique_ptr<LayerState> layer_;
};

}  // namespace racelog::records
