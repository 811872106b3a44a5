#include "app/weights_load_save.h"

#include <signal.h>

#include "records/store/error_codes.h"
#include "records/store/record_store.h"

namespace racelog::app {

namespace {

constexpr int kWeightsDataFile = 0;
constexpr int kNoRecord = records::record_error::kNoRecord;

using records::means_damage;

}  // namespace

void WeightsLoadSave::load_weights() {
  // Damage the start's check did not reach (a set too large to be checked
  // whole) and the read meets: the set is rebuilt, as at the start, and
  // read again.
  const records::StoreResult read = access_.store().FRSREC(kWeightsDataFile, record_.data());
  int code = read.code;
  if (code != 0 && code != kNoRecord && means_damage(code)) {
    check_.rebuild_damaged_set(check_.weights_set());
    code = access_.dbm_FRSREC(kWeightsDataFile, record_);
  } else if (code != 0 && code != kNoRecord) {
    access_.report_store_error("FRSREC() in dbm_FRSREC()", read);
  }
  if (code == 0) {
    // A record written by other means may lack a NUL in a name field; the
    // name fields edit the record in place and must end inside it.
    record_.terminate_names();
    for (int r = 0; r < kFactorCount; ++r) values_.set_weight(r, record_.weight(r));
    return;
  }
  for (int r = 0; r < kFactorCount; ++r) {
    values_.set_weight(r, kDefaultWeight);
    record_.set_name(r, kDefaultFactorNames[static_cast<size_t>(r)]);
  }
}

records::StoreResult WeightsLoadSave::store_weights_record(const char** text) {
  records::RecordStore& store = access_.store();
  // The stored image goes into a buffer of its own, which only tells
  // whether there is a record: the read makes it current for the rewrite,
  // and the edited record must not be overwritten. Its bytes are not used.
  WeightsRecord stored;
  *text = "FRSREC() in dbm_FRSREC()";
  records::StoreResult result = store.FRSREC(kWeightsDataFile, stored.data());
  if (result.code == kNoRecord) {
    *text = "ADDREC() in dbm_ADDREC()";
    result = store.ADDREC(kWeightsDataFile, record_.data());
  } else if (result.code == 0) {
    *text = "RWTREC() in dbm_RWTREC()";
    result = store.RWTREC(kWeightsDataFile, record_.data());
  }
  if (result.code == records::index_error::kKeyExists) result = records::StoreResult{};
  return result;
}

namespace {

// Holds a hang-up, a termination request and an interrupt while it lives: a
// save once begun finishes, and the signal is acted on when the hold ends.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGHUP);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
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

void WeightsLoadSave::save_weights() {
  for (int r = 0; r < kFactorCount; ++r) record_.set_weight(r, values_.weight(r));
  const EndingSignalsHeld held;
  const char* text = nullptr;
  records::StoreResult result = store_weights_record(&text);
  // Damage met on the way loses nothing of the run: the set is rebuilt now,
  // as the next start would, and the save made again. Only a second
  // failure is fatal.
  if (result.code != 0 && means_damage(result.code)) {
    check_.rebuild_damaged_set(check_.weights_set());
    result = store_weights_record(&text);
  }
  if (result.code != 0) access_.report_store_error(text, result);
}

}  // namespace racelog::app
