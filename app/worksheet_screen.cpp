// The worksheet form's layout. Form row and column equal screen row and
// column.

#include "app/worksheet_screen.h"

#include <cstdio>
#include <string>
#include <vector>

namespace racelog::app {

namespace {

using forms::Border;
using forms::Field;
using forms::Form;
using forms::kFieldTypeDouble;
using forms::kFieldTypeString;

// Logical attributes of the layout.
constexpr int kAttrForm = 0;     // form window, ratings not current, runner numbers
constexpr int kAttrCurrent = 9;  // names and weights while current
constexpr int kAttrName = 37;    // factor names while not current
constexpr int kAttrRule = 38;    // box-drawing lines and rules
constexpr int kAttrLabel = 41;   // headings, labels, key guide; weights and totals

// The 13 factor rows fill rows 7 to 19, which leaves row 20 for the rule and row 21 for the
// totals.
constexpr int kFirstFactorRow = 7;
constexpr int kTotalsRow = 21;
constexpr int kNameColumn = 0;
constexpr int kWeightColumn = 21;
// Runner 9's cell starts at 21 + 54 = 75 and, five columns wide, ends at 79, the last column of
// the form. A wider step or picture would run off the right edge.
constexpr int kCellStep = 6;  // runner c's cell starts at 21 + 6 c
// The runner numbers again, under the totals: the row a terminal of 23 rows
// leaves out (forms/screen/screen.h), since the header has the numbers too.
constexpr int kRunnerNumbersRow = 22;
// Ties the layout to the screen code: if either row number changes alone, the build stops, rather
// than a short terminal losing a row that matters.
static_assert(kRunnerNumbersRow == forms::kRowLeftOutOfFewest);

// Five positions, one less than kCellStep, so a blank column separates neighbouring cells.
constexpr const char* kNumberPicture = "###@#";

// The option words the form and its fields get on top of their defaults,
// checked against their documented values.
constexpr forms::OptionWord kFormOptionsOn =
    forms::kFormUpDownByRow | forms::kFormLeftRightLeave | forms::kFormAutoAdvance;
constexpr forms::OptionWord kFormOptionsOff =
    forms::kFormConfirmExit | forms::kFormReleaseFields | forms::kFormEndAfterLast;
constexpr forms::OptionWord kWeightOptionsOn =
    forms::kFieldRightEntry | forms::kFieldClearOnFirstKey | forms::kFieldFitAndRewrite;
constexpr forms::OptionWord kWeightOptionsOff =
    forms::kFieldStartsBlank | forms::kFieldRequired | forms::kFieldMustFill | forms::kFieldProtected |
    forms::kFieldStripLiterals | forms::kFieldKeepTrailingBlanks | forms::kFieldSkipped |
    forms::kFieldLeftJustify | forms::kFieldNoEffect;
// Names get none of the weights' options, so both words are joined: 0x0821 | 0xA3DA = 0xABFB.
constexpr forms::OptionWord kNameOptionsOff = kWeightOptionsOn | kWeightOptionsOff;
constexpr forms::OptionWord kTotalOptionsOn = forms::kFieldSkipped;
// The skip bit has to be left out here: the off word is applied after the on word and would clear
// it again. 0xABFB less 0x0200 gives 0xA9FB.
constexpr forms::OptionWord kTotalOptionsOff = kNameOptionsOff & ~forms::kFieldSkipped;
static_assert(kFormOptionsOn == 0x01C0 && kFormOptionsOff == 0x0620);
static_assert(kWeightOptionsOn == 0x0821 && kWeightOptionsOff == 0xA3DA);
static_assert(kNameOptionsOff == 0xABFB);
static_assert(kTotalOptionsOn == 0x0200 && kTotalOptionsOff == 0xA9FB);

// Code page 437 box drawing.
constexpr char kH = '\xCD';   // ═
constexpr char kV = '\xBA';   // ║
constexpr char kTL = '\xC9';  // ╔
constexpr char kTR = '\xBB';  // ╗
constexpr char kBL = '\xC8';  // ╚
constexpr char kBR = '\xBC';  // ╝

constexpr const char* kTitle = "RACELOG version 2.0 *** Race handicapping worksheet, free to copy and share";
// The title starts at column 2 and the right border's text at column 78, so a longer title would
// run into the border.
static_assert(std::char_traits<char>::length(kTitle) <= 76);

std::string rule(int n) { return std::string(static_cast<size_t>(n), kH); }

struct Text {
  int row;
  int col;
  std::string text;
  int attr;
};

// The constant texts, in the order they are defined.
std::vector<Text> layout_texts(const char* key_guide) {
  // 20 columns for the names, then ten groups of a blank and five rule characters, for the weight
  // and nine ratings: 20 + 10 * 6 = 80. The first group's rule starts at column 21, under the
  // weight heading.
  std::string underline = rule(20);
  for (int i = 0; i < 10; ++i) underline += " " + rule(5);
  std::vector<Text> texts = {
      {0, 0, kTL + rule(78) + kTR, kAttrRule},
      {1, 0, std::string(1, kV) + " ", kAttrRule},
      {1, 2, kTitle, kAttrLabel},
      {1, 78, std::string(" ") + kV, kAttrRule},
      {2, 0, kBL + rule(78) + kBR, kAttrRule},
      {4, 0, "Handicapping        Factor ", kAttrLabel},
      {4, 27, rule(7) + " ", kAttrRule},
      {4, 35, "  Horse # (Maximum of 9)  ", kAttrLabel},
      {4, 61, rule(19), kAttrRule},
      {5, 0, "Factors             Weight   1     2     3     4     5     6     7     8     9  ", kAttrLabel},
      {6, 0, underline, kAttrRule},
      {20, 0, rule(80), kAttrRule},
      {21, 0, "Totals", kAttrLabel},
  };
  for (int k = 1; k <= 8; ++k)
    texts.push_back({kRunnerNumbersRow, 24 + kCellStep * k, std::to_string(k), kAttrForm});
  texts.push_back({kRunnerNumbersRow, 78, "9 ", kAttrForm});
  texts.push_back({23, 0, key_guide, kAttrLabel});
  return texts;
}

// The row is not padded: row 3, column 4 gives "n34" and row 12, column 4 gives "n124". The name
// can be read back because the column is always one digit, the last; a tenth runner would break
// that. The worksheet's run looks fields up by these names and cell_exit parses them.
std::string cell_name(int row, int column) {
  char name[8];
  std::snprintf(name, sizeof name, "n%d%d", row, column);
  return name;
}

}  // namespace

// Defines the fields strictly in number order, since the numbers come from it: 13 rows of 11 take
// 0 to 142, and the totals follow from 143. Adding or moving a definition shifts every later
// number.
Form* WorksheetScreen::sus_main_screen() {
  Form* form = forms_.fm_def(0, 0, 24, 80, kAttrForm, Border::None);
  if (!form) return nullptr;
  forms_.sfm_opt(kFormOptionsOn, 1, form);
  forms_.sfm_opt(kFormOptionsOff, 0, form);

  const std::string name_picture = forms_.def_pic('X', kNameLength);
  for (int r = 0; r < kFactorCount; ++r) {
    const int row = kFirstFactorRow + r;

    Field* name = forms_.fld_def(row, kNameColumn, nullptr, kNameColumn, name_picture, kFieldTypeString,
                                 record_.name_field(r), form);
    if (!name) return nullptr;
    forms_.sf_attr(kAttrName, kAttrCurrent, name);
    forms_.sf_opt(kNameOptionsOff, 0, name);

    // The weight is set up completely before any rating is defined, because the ratings take their
    // options and exit function from it.
    Field* weight = forms_.fld_def(row, kWeightColumn, nullptr, kWeightColumn, kNumberPicture,
                                   kFieldTypeDouble, &values_.cell(r, 0), form);
    if (!weight) return nullptr;
    forms_.sf_attr(kAttrLabel, kAttrCurrent, weight);
    forms_.sf_opt(kWeightOptionsOn, 1, weight);
    forms_.sf_opt(kWeightOptionsOff, 0, weight);
    forms_.sf_exit(cell_exit_, weight);
    forms_.sf_name(cell_name(r, 0), weight);

    const Field* before = weight;
    for (int c = 1; c < kColumns; ++c) {
      const int col = kWeightColumn + kCellStep * c;
      // Each rating is modelled on the field before it, so only its position, bound value and name
      // are its own.
      Field* rating = forms_.fld_tdef(before, row, col, nullptr, col, kNumberPicture, kFieldTypeDouble,
                                      &values_.cell(r, c), form);
      if (!rating) return nullptr;
      // Set on the first rating only; ratings 2 to 9 pick the attributes up through the chain.
      if (c == 1) forms_.sf_attr(kAttrForm, kAttrLabel, rating);
      forms_.sf_name(cell_name(r, c), rating);
      before = rating;
    }
  }

  // Defined afresh rather than modelled on a rating, so a total does not take over the cells' exit
  // function.
  Field* total = forms_.fld_def(kTotalsRow, kWeightColumn + kCellStep, nullptr, kWeightColumn + kCellStep,
                                kNumberPicture, kFieldTypeDouble, &values_.total(1), form);
  if (!total) return nullptr;
  forms_.sf_attr(kAttrLabel, kAttrCurrent, total);
  forms_.sf_opt(kTotalOptionsOn, 1, total);
  forms_.sf_opt(kTotalOptionsOff, 0, total);
  forms_.sf_name("t1", total);
  for (int k = 2; k <= kRunners; ++k) {
    const int col = kWeightColumn + kCellStep * k;
    total = forms_.fld_tdef(total, kTotalsRow, col, nullptr, col, kNumberPicture, kFieldTypeDouble,
                            &values_.total(k), form);
    if (!total) return nullptr;
    forms_.sf_name("t" + std::to_string(k), total);
  }

  for (const Text& t : layout_texts(key_guide_))
    if (!forms_.ftxt_def(t.row, t.col, t.text, t.attr, form)) return nullptr;
  // Kept only once every definition has succeeded, so after a first build that fails form() still
  // returns null.
  form_ = form;
  return form;
}

int WorksheetScreen::unshowable_weight() const {
  if (!form_) return -1;
  // The weight is the second field of its row, hence the + 1: row 12's weight is field 11 * 12 + 1
  // = 133. The search stops at the first misfit and returns its row, counted from 0.
  for (int r = 0; r < kFactorCount; ++r)
    if (forms_.fld_fits(kFieldsPerFactor * r + 1, form_) == 0) return r;
  return -1;
}

}  // namespace racelog::app
