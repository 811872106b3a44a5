#include "records/store/open_or_recover.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "records/check/file_set_check.h"
#include "records/file/file_errors.h"
#include "records/index/index_file.h"
#include "records/rebuild/rebuild.h"
#include "records/record/layer_state.h"
#include "records/store/record_store.h"

namespace racelog::records {

namespace {

constexpr int kMissingFile = file_error::kCannotOpen;
constexpr int kDamaged = file_error::kInconsistent;
constexpr int kInUse = file_error::kSetInUse;

// A creation may meet another program's creation of the same set; then
// it is tried again (the open first) this many times in all.
constexpr int kCreationTries = 5;

// Whether a failed creation may have met another program's: a name already
// taken, or a file of its own gone from under it (taken for a stale
// temporary by the other, its lock could not be taken).
bool lost_a_race(int code) {
  return code == file_error::kDataExists || code == file_error::kIndexExists ||
         code == file_error::kCannotCreateData || code == file_error::kCannotCreateIndex ||
         code == file_error::kCannotOpen;
}

// Whether the set just opened is small enough for the whole check: its
// data and index files together within kFullCheckBytes.
bool fits_full_check(const LayerState& layer, const FileSetDef& set) {
  const int d = set.current_data_file_number;
  if (d < 0) return false;
  int64_t bytes = int64_t{layer.slots[static_cast<size_t>(d)].header.logical_end} + 1;
  if (set.index_count > 0) bytes += int64_t{layer.slots[static_cast<size_t>(d + 1)].header.logical_end} + 1;
  return bytes <= kFullCheckBytes;
}

// The failure `code` as the observer is told it: with the file and the
// system's reason as the layer has them when the call ends.
StoreResult failure(const LayerState& layer, int code) {
  StoreResult result;
  result.code = code;
  result.file = layer.records.isam_error_file;
  result.reason = system_reason(layer.system_error);
  return result;
}

}  // namespace

int open_or_recover(RecordStore& store, FileSetDef& set, RecoveryObserver& observer) {
  LayerState& layer = *store.layer_;
  int creation_races = 0;
  bool just_rebuilt = false;
  for (;;) {
    int code = store.OPNIFIL(set);
    if (code == 0 && fits_full_check(layer, set)) {
      // Damage off the program's own path (a loop in the free chain, a
      // tree whose links run astray, a record without its key) opens as
      // if the set were sound: look at all of it, as racelog-db verify
      // does, and rebuild what it finds wrong.
      const std::vector<std::string> problems = check_file_set(layer.env, set, "");
      if (!problems.empty()) {
        if (just_rebuilt) {
          layer.console.write("\nThe rebuilt file set is still not sound: ");
          layer.console.write(problems.front());
          layer.console.write("\n");
          return 0;
        }
        store.close_file_set(set);
        code = kDamaged;
      }
    }
    if (code == 0) return 0;
    if (code == kInUse) {
      observer.in_use(set);
      return code;
    }
    if ((code != kMissingFile && code != kDamaged) || just_rebuilt) {
      observer.failed(set, RecoveryStep::kOpen, failure(layer, code));
      return code;
    }
    // Without its data file the set is new; otherwise the index file is the
    // one missing, and the set is rebuilt like a damaged one.
    if (code == kMissingFile && !store.data_file_exists(set)) {
      if (!observer.may_create(set)) {
        observer.failed(set, RecoveryStep::kOpen, failure(layer, code));
        return code;
      }
      const int created = store.CREIFIL(set);
      if (created == kInUse) {
        observer.in_use(set);
        return created;
      }
      // Another program creating the set at the same moment: its files
      // came into place (or its temporaries went) under this creation.
      // Open again, which finds its set (in use while it holds it) or
      // finds none left, a few times before the failure counts.
      if (lost_a_race(created) && ++creation_races < kCreationTries) {
        // A little apart from the other program's next try.
        const auto jitter = std::chrono::steady_clock::now().time_since_epoch().count() % 7000;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * creation_races) +
                                    std::chrono::microseconds(jitter));
        continue;
      }
      if (created != 0) {
        observer.failed(set, RecoveryStep::kCreate, failure(layer, created));
        return created;
      }
      observer.created(set);
      return 0;
    }
    if (!observer.may_rebuild(set)) {
      observer.failed(set, RecoveryStep::kOpen, failure(layer, code));
      return code;
    }
    char line[96];
    std::snprintf(line, sizeof line, "\nRebuilding file <%s>\n", set.base_name);
    layer.console.write(line);
    const int rebuilt = store.RBLIFIL(set);
    if (rebuilt == kInUse) {
      observer.in_use(set);
      return rebuilt;
    }
    if (rebuilt != 0) {
      observer.failed(set, RecoveryStep::kRebuild, failure(layer, rebuilt));
      return rebuilt;
    }
    observer.rebuilt(set);
    just_rebuilt = true;
  }
}

}  // namespace racelog::records
static_assert(racelog::records::kForeignFileCode == racelog::records::rebuild_error::kForeignFile);
