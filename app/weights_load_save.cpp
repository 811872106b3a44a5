// Loading the weights and factor names before the worksheet run and saving
// them after it. The store holds one record: added by the first run,
// rewritten by every later one.

#include "app/worksheet.h"

#include <signal.h>

#include "forms/field/field.h"
#include "records/store/error_codes.h"
#include "records/store/record_store.h"

namespace racelog::app {

namespace {

constexpr int kWeightsDataFile = 0;
constexpr int kNoRecord = records::record_error::kNoRecord;

}  // namespace

void Worksheet::load_weights() {
  if (dbm_FRSREC(kWeightsDataFile, record_) == 0) {
    // A record written by other means may lack a NUL in a name field; the
    // name fields edit the record in place and must end inside it.
    record_.terminate_names();
    for (int r = 0; r < kFactorCount; ++r) {
      cell_values_[r][0] = record_.weight(r);
      grid_[r][0] = record_.weight(r);
    }
    return;
  }
  for (int r = 0; r < kFactorCount; ++r) {
    cell_values_[r][0] = kDefaultWeight;
    grid_[r][0] = kDefaultWeight;
    record_.set_name(r, kDefaultFactorNames[r]);
  }
}

int Worksheet::unshowable_weight() const {
  if (!form_) return -1;
  for (int r = 0; r < kFactorCount; ++r) {
    const forms::Field* weight = form_->field(kFieldsPerFactor * r + 1);
    if (weight && !forms::bound_text(*weight)) return r;
  }
  return -1;
}

namespace {

// Results of a record operation that say the set is damaged (the layer has
// left it marked): an index that cannot be sound, a key of the record
// missing or naming another record, a broken free chain, a key naming a
// free slot, an undo that could not complete.
bool means_damage(int code) {
  switch (code) {
    case records::index_error::kDamagedIndex:
    case records::index_error::kNoSuchKey:
    case records::index_error::kOtherPosition:
    case records::file_error::kChainBroken:
    case records::record_error::kDeleteMarked:
    case records::record_error::kUndoFailed:
      return true;
    default:
      return false;
  }
}

}  // namespace

int Worksheet::store_weights_record(const char** text) {
  // The stored image goes into its own buffer: the record layer takes the
  // old key from it, and the edited record must not be overwritten.
  *text = "FRSREC() in dbm_FRSREC()";
  int code = store_.FRSREC(kWeightsDataFile, scratch_.data());
  if (code == kNoRecord) {
    *text = "ADDREC() in dbm_ADDREC()";
    code = store_.ADDREC(kWeightsDataFile, record_.data());
  } else if (code == 0) {
    *text = "RWTREC() in dbm_RWTREC()";
    code = store_.RWTREC(kWeightsDataFile, record_.data());
  }
  return code == records::index_error::kKeyExists ? 0 : code;
}

namespace {

// Holds a hang-up and a termination request while it lives: a save once
// begun finishes, and the signal is acted on when the hold ends.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGTERM);
    holding_ = sigprocmask(SIG_BLOCK, &held, &before_) == 0;
  }
  ~EndingSignalsHeld() {
    if (holding_) sigprocmask(SIG_SETMASK, &before_, nullptr);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
  bool holding_ = false;
};

}  // namespace

void Worksheet::save_weights() {
  for (int r = 0; r < kFactorCount; ++r) record_.set_weight(r, cell_values_[r][0]);
  const EndingSignalsHeld held;
  const char* text = nullptr;
  int code = store_weights_record(&text);
  // Damage met on the way loses nothing of the run: the set is rebuilt now,
  // as the next start would, and the save made again. Only a second
  // failure is fatal.
  if (code != 0 && means_damage(code)) {
    rebuild_damaged_set(*file_sets_[0]);
    code = store_weights_record(&text);
  }
  if (code != 0) report_store_error(text, code);
}

}  // namespace racelog::app
