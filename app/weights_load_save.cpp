// Loading the weights and factor names before the worksheet run and saving
// them after it. The store holds one record: added by the first run,
// rewritten by every later one.

#include "app/worksheet.h"
#include "forms/field/field.h"
#include "records/record/record_errors.h"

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

void Worksheet::save_weights() {
  for (int r = 0; r < kFactorCount; ++r) record_.set_weight(r, cell_values_[r][0]);
  // The stored image goes into its own buffer: the record layer takes the
  // old key from it, and the edited record must not be overwritten.
  if (dbm_FRSREC(kWeightsDataFile, scratch_) == kNoRecord)
    dbm_ADDREC(kWeightsDataFile, record_);
  else
    dbm_RWTREC(kWeightsDataFile, record_);
}

}  // namespace racelog::app
