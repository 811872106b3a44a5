#include "records/store/open_or_recover.h"

#include <cstdio>

#include "records/file/file_errors.h"
#include "records/store/record_store.h"

namespace racelog::records {

namespace {

constexpr int kMissingFile = file_error::kCannotOpen;
constexpr int kDamaged = file_error::kInconsistent;
constexpr int kInUse = file_error::kSetInUse;

}  // namespace

int open_or_recover(RecordStore& store, FileSetDef& set, RecoveryObserver& observer) {
  for (bool just_rebuilt = false;; just_rebuilt = true) {
    const int code = store.OPNIFIL(set);
    if (code == 0) return 0;
    if (code == kInUse) {
      observer.in_use(set);
      return code;
    }
    if ((code != kMissingFile && code != kDamaged) || just_rebuilt) {
      observer.failed(set, RecoveryStep::kOpen, code);
      return code;
    }
    // Without its data file the set is new; otherwise the index file is the
    // one missing, and the set is rebuilt like a damaged one.
    if (code == kMissingFile && !store.data_file_exists(set)) {
      if (!observer.may_create(set)) {
        observer.failed(set, RecoveryStep::kOpen, code);
        return code;
      }
      const int created = store.CREIFIL(set);
      if (created == kInUse) {
        observer.in_use(set);
        return created;
      }
      if (created != 0) {
        observer.failed(set, RecoveryStep::kCreate, created);
        return created;
      }
      observer.created(set);
      return 0;
    }
    if (!observer.may_rebuild(set)) {
      observer.failed(set, RecoveryStep::kOpen, code);
      return code;
    }
    char line[96];
    std::snprintf(line, sizeof line, "\nRebuilding file <%s>\n", set.base_name);
    store.layer().console.write(line);
    const int rebuilt = store.RBLIFIL(set);
    if (rebuilt == kInUse) {
      observer.in_use(set);
      return rebuilt;
    }
    if (rebuilt != 0) {
      observer.failed(set, RecoveryStep::kRebuild, rebuilt);
      return rebuilt;
    }
    observer.rebuilt(set);
  }
}

}  // namespace racelog::records
