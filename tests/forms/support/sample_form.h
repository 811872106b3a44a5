// A small form laid out like the top left of the worksheet, run on the
// headless terminal: three factor rows of a name, a weight and two
// ratings, and a skipped totals row.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "forms/screen/key_codes.h"
#include "headless_form.h"

namespace racelog::forms::testing {

// The worksheet's option words, set on top of the defaults (checked against
// their documented values).
inline constexpr OptionWord kFormOptionsOn = kFormUpDownByRow | kFormLeftRightLeave | kFormAutoAdvance;
inline constexpr OptionWord kFormOptionsOff = kFormConfirmExit | kFormReleaseFields | kFormEndAfterLast;
inline constexpr OptionWord kWeightOptionsOn = kFieldRightEntry | kFieldClearOnFirstKey | kFieldFitAndRewrite;
inline constexpr OptionWord kWeightOptionsOff =
    kFieldStartsBlank | kFieldRequired | kFieldMustFill | kFieldProtected | kFieldStripLiterals |
    kFieldKeepTrailingBlanks | kFieldSkipped | kFieldLeftJustify | kFieldNoEffect;
inline constexpr OptionWord kNameOptionsOff = kWeightOptionsOn | kWeightOptionsOff;
inline constexpr OptionWord kTotalOptionsOn = kFieldSkipped;
inline constexpr OptionWord kTotalOptionsOff = kNameOptionsOff & ~kFieldSkipped;
static_assert(kFormOptionsOn == 0x01C0 && kFormOptionsOff == 0x0620);
static_assert(kWeightOptionsOn == 0x0821 && kWeightOptionsOff == 0xA3DA);
static_assert(kNameOptionsOff == 0xABFB);
static_assert(kTotalOptionsOn == 0x0200 && kTotalOptionsOff == 0xA9FB);

class SampleForm : public HeadlessForm {
 public:
  static constexpr int kFactors = 3;
  static constexpr int kRunners = 2;
  static constexpr int kFirstRow = 7;  // screen row of factor 0
  static constexpr int kTotalsRow = 21;
  // Display attributes (colour) of the logical attributes the form uses.
  static constexpr uint8_t kNameAttr = 0x0B, kHighlight = 0x30, kBright = 0x0F, kPlain = 0x07;

  // Field numbers in definition order: per factor row a name, a weight and
  // the ratings, then the totals.
  static constexpr int name_field(int r) { return r * (kRunners + 2); }
  static constexpr int weight_field(int r) { return name_field(r) + 1; }
  static constexpr int rating_field(int r, int runner) { return name_field(r) + 1 + runner; }
  static constexpr int total_field(int runner) { return kFactors * (kRunners + 2) + runner - 1; }
  static constexpr int last_input_field() { return rating_field(kFactors - 1, kRunners); }

  // Builds the form with options on and off applied after the default
  // word, as the worksheet does.
  explicit SampleForm(OptionWord form_on = kFormOptionsOn, OptionWord form_off = kFormOptionsOff);

  // Runs the form from start with the keys. When the keys run out the run
  // ends with 0 and the terminal shows the state after the last key,
  // cursor included.
  int run(const std::vector<Keys>& keys, int start = 2) { return run_keys(keys, start); }

  // Brings the terminal up to date with the screen (after a run ended).
  void present() { fs.display().present(); }

  uint8_t shown_attr(int field) const;  // attribute of its first position
  int cursor_field() const;             // field under the terminal's cursor, -1 if none
  int cursor_pos() const;               // position inside that field
  std::string row(int screen_row) const { return term.row_cp437(screen_row); }

  char names[kFactors][21] = {};
  double weights[kFactors] = {};
  double ratings[kFactors][kRunners] = {};
  double totals[kRunners] = {};

  // What the cells' exit function saw: "name=value" as fld_get read it.
  std::vector<std::string> exits;
};

}  // namespace racelog::forms::testing
