#pragma once
// The worksheet's file set in a directory, brought open through the record
// layer by the same call as the worksheet's start (open_or_recover), for the
// commands that read or change it. While it is open the layer holds the
// set's lock, so a worksheet cannot open it meanwhile, and a set that a
// worksheet holds is refused.
//
// The layer names the set's files relative to the current directory, so the
// directory is made current first.

#include <string>

#include "records/store/console.h"
#include "records/store/file_env.h"
#include "records/store/file_set.h"
#include "records/store/record_store.h"
#include "tools/racelog_db/read_only_env.h"

namespace racelog::db {

// What open() may do to a set that does not open at once.
struct OpenPolicy {
  bool create_missing = false;   // a set without its data file is created
  bool rebuild_damaged = false;  // a damaged set, or one without its index, is rebuilt
  bool read_only = false;        // set by SetAccess: the files are opened for reading only
};

// For a record operation's result that says the set is damaged, the words
// that point to the mend ("; the set is damaged: racelog-db repair mends
// it"); empty for any other result.
const char* damage_hint(int code);

class SetAccess {
 public:
  // `read_only`: the files are opened for reading only (ReadOnlyEnv), for a
  // command that changes nothing.
  explicit SetAccess(records::Console& console, bool read_only = false)
      : store_(read_only ? static_cast<records::FileEnv&>(read_only_env_) : env_, console),
        set_(records::racelog_file_set()),
        read_only_(read_only) {}

  // Makes `dir` current (empty: stays), initialises the layer and brings
  // the set open as `policy` allows. kExitDone with the set open; otherwise
  // the exit status, after a line on standard error that says why.
  int open(const std::string& dir, OpenPolicy policy);
  // Closes the set (and gives up its lock); 0 or the layer's code.
  int close() { return store_.close_all_files().code; }

  records::RecordStore& store() { return store_; }
  records::FileEnv& env() { return env_; }  // read-write
  // The directory as the user named it, for messages ("." for the current one).
  const std::string& where() const { return where_; }
  int sets_rebuilt() const { return rebuilt_; }
  int sets_created() const { return created_; }

 private:
  records::PosixFileEnv env_;
  ReadOnlyEnv read_only_env_;
  records::RecordStore store_;
  records::FileSetDef set_;
  bool read_only_;
  std::string where_ = ".";
  int rebuilt_ = 0;
  int created_ = 0;
};

}  // namespace racelog::db
