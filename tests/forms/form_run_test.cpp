// The form run in the worksheet's configuration (cells 0x0825, totals
// 0x0204, names 0x0004, form 0x01C0) and under a few other option bits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "forms/field/number_value.h"
#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "support/sample_form.h"

namespace racelog::forms {
namespace {

using testing::Keys;
using testing::SampleForm;
namespace k = key;

// Field numbers in definition order, passed to the form run as start and compared with the
// cursor's field. The two digits are row and column, column 0 being the weight, and match the tags
// that the exit functions record, such as "n01=12.3".
constexpr int kN00 = SampleForm::weight_field(0);
constexpr int kN01 = SampleForm::rating_field(0, 1);
constexpr int kN02 = SampleForm::rating_field(0, 2);
constexpr int kName0 = SampleForm::name_field(0);

// One script run from a start field, then the state after its last key.
struct KeyCase {
  // Also becomes the name of the generated test, so it must be unique in the table and made of
  // letters and digits only.
  const char* what;
  // The script begins here as a fresh visit: a numeric cell's first typed character clears the old
  // value, so "7" over "  0.0" gives "    7".
  int start;
  std::vector<Keys> keys;
  // Need not be the start field or the one the cursor ends in; many movement cases check a cell
  // only to show that it kept its text.
  int field;            // whose text is checked
  // Full field width, blanks included: 5 characters for a numeric cell, 20 for a name. A cell that
  // has been left shows its rewritten form, so "12.34" typed full reads " 12.3".
  const char* text;     // as the terminal shows it
  int cursor_field;     // where the cursor stands afterwards
  // Counted from 0 within the field. A right-entry cell holds the cursor at 4, its last position,
  // while characters shift in from the right.
  int cursor_pos;       // -1: not checked
  // What is left after the last key. The next key removes a message and still does its own work,
  // so F2 followed by Tab ends with an empty line and the cursor one field on.
  const char* message;  // on the message line
  // Total for the whole script, not for the last key. Typing "12345" rings once for the value
  // being too large; a further "6" brings the count to 3, one ring for the full cell and one for
  // the repeated check.
  int bells;
};

// googletest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be listed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class KeyScript : public ::testing::TestWithParam<KeyCase> {};

// Each case gets its own form and terminal, so bells, messages and stored values cannot leak from
// one script to the next. No script here uses F10 or Esc, which is why one expected return code
// serves the whole table.
TEST_P(KeyScript, LeavesScreenAsExpected) {
  const KeyCase& c = GetParam();
  SampleForm f;
  // Fatal on purpose: the lines below work on the form and would make no sense without it.
  ASSERT_NE(f.form, nullptr);
  // 0 stands apart from 7, which a run ended by F10 returns, and 6, which Esc returns.
  EXPECT_EQ(f.run(c.keys, c.start), 0) << "the run ends when the keys run out";
  EXPECT_EQ(f.shown(c.field), c.text);
  EXPECT_EQ(f.cursor_field(), c.cursor_field);
  if (c.cursor_pos >= 0) {
    EXPECT_EQ(f.cursor_pos(), c.cursor_pos);
  }
  EXPECT_EQ(f.message(), c.message);
  EXPECT_EQ(f.term.bell_count(), c.bells);
}

// Rating cells: name 0 is field 0, n00 field 1, n01 field 2, n02 field 3.
const KeyCase kKeyCases[] = {
    {"TypingOverZeroBlanksFirst", kN01, {"7"}, kN01, "    7", kN01, 4, "", 0},
    {"TabRewritesInDisplayForm", kN01, {"7", k::kTab}, kN01, "  7.0", kN02, 4, "", 0},
    {"FiveCharactersLeaveTheCell", kN01, {"999.9"}, kN01, "999.9", kN02, -1, "", 0},
    {"TypedFullIsRewritten", kN01, {"12.34"}, kN01, " 12.3", kN02, -1, "", 0},
    {"FiveDigitsAreTooLarge", kN01, {"12345"}, kN01, "12345", kN01, 4, "Field value is too large", 1},
    {"FurtherKeysInFullCellRingAndRepeat",
     kN01,
     {"12345", "6"},
     kN01,
     "12345",
     kN01,
     4,
     "Field value is too large",
     3},
    {"LetterRefused", kN01, {"a"}, kN01, "  0.0", kN01, 4, "", 1},
    {"SmallEShownAsE", kN01, {"1e"}, kN01, "   1E", kN01, 4, "", 0},
    {"RewriteTooWideStaysWithoutBell",
     kN01,
     {"1E3", k::kTab},
     kN01,
     "  1E3",
     kN01,
     -1,
     "Field value is too large",
     0},
    {"RewriteTooWideRefusedAgain",
     kN01,
     {"1E3", k::kTab, k::kTab},
     kN01,
     "  1E3",
     kN01,
     -1,
     "Field value is too large",
     0},
    {"ExponentRewritten", kN01, {"1E2", k::kTab}, kN01, "100.0", kN02, -1, "", 0},
    {"CheckFailsWithBell",
     kN01,
     {"1 5", k::kTab},
     kN01,
     "  1 5",
     kN01,
     -1,
     "Embedded blanks not permitted",
     1},
    {"DelRemovesRightmost", kN01, {"15", k::kDel}, kN01, "    1", kN01, 4, "", 0},
    {"BackspaceRemovesRightmost", kN01, {"15", k::kBackspace}, kN01, "    1", kN01, 4, "", 0},
    {"DelCancelsFirstKeyClearing", kN01, {k::kDel, "5"}, kN01, "  0.5", kN01, 4, "", 0},
    {"InsRingsInNumericCell", kN01, {k::kIns}, kN01, "  0.0", kN01, 4, "", 1},
    {"InsInsertsInName", kName0, {k::kIns, "X"}, kName0, "XPost Position      ", kName0, 1, "", 0},
    {"NameOvertypes", kName0, {"Ab"}, kName0, "Abst Position       ", kName0, 2, "", 0},
    {"InsertIntoFullNameRings",
     kName0,
     {k::kF8, "Z", k::kLeft, k::kIns, "Q"},
     kName0,
     "Post Position      Z",
     kName0,
     0,
     "",
     1},
    {"DelInName", kName0, {k::kRight, k::kDel}, kName0, "Pst Position        ", kName0, 1, "", 0},
    {"BackspaceInName",
     kName0,
     {k::kRight, k::kRight, k::kBackspace},
     kName0,
     "Pst Position        ",
     kName0,
     1,
     "",
     0},
    {"ClearToEndInName",
     kName0,
     {k::kRight, k::kRight, k::kF6},
     kName0,
     "Po                  ",
     kName0,
     2,
     "",
     0},
    {"ClearFieldThenTabRewritesZero", kN01, {"7", k::kF5, k::kTab}, kN01, "  0.0", kN02, -1, "", 0},
    {"LeftInNumericGoesBack", kN01, {k::kLeft}, kN01, "  0.0", kN00, -1, "", 0},
    {"RightInNumericGoesOn", kN01, {k::kRight}, kN01, "  0.0", kN02, -1, "", 0},
    {"RightMovesInName", kName0, {k::kRight, k::kRight}, kName0, "Post Position       ", kName0, 2, "", 0},
    {"LeftAtNameStartGoesBack",
     SampleForm::name_field(1),
     {k::kLeft},
     kName0,
     "Post Position       ",
     SampleForm::rating_field(0, 2),
     -1,
     "",
     0},
    {"RightAtTwentiethGoesToWeight",
     kName0,
     {k::kF8, k::kRight},
     kName0,
     "Post Position       ",
     kN00,
     -1,
     "",
     0},
    {"TwentiethCharacterGoesToWeight",
     kName0,
     {k::kF8, "Z"},
     kName0,
     "Post Position      Z",
     kN00,
     -1,
     "",
     0},
    {"BeginAndEndRingInRightEntry", kN01, {k::kF7, k::kF8}, kN01, "  0.0", kN01, 4, "", 2},
    {"TabInLastFieldReentersIt",
     SampleForm::last_input_field(),
     {"4", k::kTab, "5"},
     SampleForm::last_input_field(),
     "    5",
     SampleForm::last_input_field(),
     4,
     "",
     0},
    {"UpInFirstRowStays", kN01, {k::kUp}, kN01, "  0.0", kN01, -1, "", 0},
    {"DownInLastRowStays",
     SampleForm::rating_field(2, 1),
     {k::kDown},
     kN01,
     "  0.0",
     SampleForm::rating_field(2, 1),
     -1,
     "",
     0},
    {"DownKeepsRunner", kN01, {k::kDown}, kN01, "  0.0", SampleForm::rating_field(1, 1), -1, "", 0},
    {"DownKeepsName",
     kName0,
     {k::kDown, k::kDown},
     kName0,
     "Post Position       ",
     SampleForm::name_field(2),
     -1,
     "",
     0},
    {"DownKeepsWeight", kN00, {k::kDown}, kN00, "  1.0", SampleForm::weight_field(1), -1, "", 0},
    {"UpKeepsSecondRunner",
     SampleForm::rating_field(2, 2),
     {k::kUp},
     kN01,
     "  0.0",
     SampleForm::rating_field(1, 2),
     -1,
     "",
     0},
    {"HomeGoesToFirstName", SampleForm::rating_field(2, 1), {k::kHome}, kN01, "  0.0", kName0, 0, "", 0},
    {"EndGoesToLastRating", kN01, {k::kEnd}, kN01, "  0.0", SampleForm::last_input_field(), -1, "", 0},
    {"PgDnAsTab", kN01, {k::kPgDn}, kN01, "  0.0", kN02, -1, "", 0},
    {"PgUpAsShiftTab", kN01, {k::kPgUp}, kN01, "  0.0", kN00, -1, "", 0},
    {"ShiftTabGoesBack", kN01, {k::kShiftTab}, kN01, "  0.0", kN00, -1, "", 0},
    {"EnterGoesOn", kN01, {k::kEnter}, kN01, "  0.0", kN02, -1, "", 0},
    {"TabFromRowEndReachesNextName", kN02, {k::kTab}, kN01, "  0.0", SampleForm::name_field(1), 0, "", 0},
    {"ListShowsNoChoices", kN01, {k::kF2}, kN01, "  0.0", kN01, 4, "No choices available", 0},
    {"MessageGoesAndKeyActs", kN01, {k::kF2, k::kTab}, kN01, "  0.0", kN02, -1, "", 0},
    {"MessageGoesAndTypingActs", kN01, {"1 5", k::kTab, k::kBackspace}, kN01, "   1 ", kN01, -1, "", 1},
    {"CtrlKeysOnlyRing",
     kN01,
     {k::kCtrlHome, k::kCtrlEnd, k::kCtrlPgUp, k::kCtrlPgDn},
     kN01,
     "  0.0",
     kN01,
     4,
     "",
     4},
    {"UndoBringsBackRunStartValue",
     kN00,
     {"5", k::kTab, k::kShiftTab, k::kF3},
     kN00,
     "  1.0",
     kN00,
     4,
     "",
     0},
    {"UndoMakesClearingPendingAgain", kN00, {k::kDel, k::kF3, "3"}, kN00, "    3", kN00, 4, "", 0},
};

// The generator uses the case's own label in place of a running number, so one script can be
// picked with a test filter and inserting a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(FormRun, KeyScript, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& p) { return p.param.what; });

// With no start field given the run begins in n01, which is why that cell is the bright one. The 7
// is still being edited when the keys run out, so it stands as typed and not as 7.0.
TEST(FormRun, ShowsTheFormWithAttributesAndHighlightsTheCurrentField) {
  SampleForm f;
  f.run({"7"});
  // The name takes columns 0 to 19, the weight 21 to 25 and the first rating 27 to 31, with one
  // blank column between fields.
  EXPECT_EQ(f.row(7).substr(0, 33), "Post Position          1.0     7 ");
  // The totals sit under their rating columns, ending in columns 31 and 37. They still read 0.0
  // because n01 has not been left, so its exit function has not yet recomputed them.
  EXPECT_EQ(f.row(21).substr(0, 39), "Totals                       0.0   0.0 ");
  EXPECT_EQ(f.shown_attr(kName0), SampleForm::kNameAttr);
  EXPECT_EQ(f.shown_attr(kN00), SampleForm::kBright);
  EXPECT_EQ(f.shown_attr(kN01), SampleForm::kBright) << "rating cells are bright while current";
  EXPECT_EQ(f.shown_attr(kN02), SampleForm::kPlain);
  EXPECT_EQ(f.term.cursor_shape(), CursorShape::Normal);
}

// Insert mode lasts for one visit to a field. The first form stays in the name after Ins and keeps
// the block cursor; the second leaves by Tab and returns by Shift-Tab, and finds overtype again.
TEST(FormRun, InsertModeShowsBlockCursorAndEveryFieldStartsInOvertype) {
  SampleForm f;
  f.run({k::kIns}, kName0);
  EXPECT_EQ(f.term.cursor_shape(), CursorShape::Block);
  SampleForm g;
  g.run({k::kIns, k::kTab, k::kShiftTab}, kName0);
  EXPECT_EQ(g.term.cursor_shape(), CursorShape::Normal);
}

TEST(FormRun, ExitFunctionSeesRewrittenValueAndTotalsFollow) {
  SampleForm f;
  // The fifth character fills n01 and moves on by itself to n02. Two Shift-Tabs then go back
  // through n01 to the weight n00, where "2" and Tab make the last change.
  f.run({"12.34", k::kShiftTab, k::kShiftTab, "2", k::kTab});
  // One entry for each leave, in order. n01 appears twice because going back through it counts as
  // a leave even though nothing was typed, and its value is the rewritten 12.3, not the typed
  // 12.34.
  EXPECT_EQ(f.exits, (std::vector<std::string>{"n01=12.3", "n02=0.0", "n01=12.3", "n00=2.0"}));
  // Weight 2.0 times rating 12.3 gives 24.6; the other rows rate 0.0 and add nothing. A total
  // built from the typed text would have used 12.34.
  EXPECT_EQ(f.shown(SampleForm::total_field(1)), " 24.6");
  EXPECT_EQ(f.shown(SampleForm::total_field(2)), "  0.0");
}

TEST(FormRun, ExitFunctionRunsOnEveryLeaveExceptEsc) {
  SampleForm f;
  // Up in the first row and Tab in the last field leave and re-enter.
  f.run({k::kUp, k::kEnd, k::kTab, k::kEsc});
  // Up leaves n01 and comes back to it, End leaves it a second time, and Tab leaves and re-enters
  // the last field n22. Esc then ends the run from n22 without adding a fourth entry.
  EXPECT_EQ(f.exits, (std::vector<std::string>{"n01=0.0", "n01=0.0", "n22=0.0"}));
}

TEST(FormRun, EscStoresNothingAndSkipsTheExitFunction) {
  SampleForm f;
  // Starts in the weight, passes through n01, and jumps to the first name with Home, so three
  // fields hold edits when Esc arrives.
  const int code = f.run({"2.5", k::kTab, "3", k::kHome, "Speed", k::kEsc}, kN00);
  EXPECT_EQ(code, 6);
  // Edits live in the form's fields until F10; the program's own variables keep their old values
  // even for fields that were left properly.
  EXPECT_EQ(f.weights[0], 1.0);
  // The array counts runners from 0 while rating_field counts them from 1, so ratings[0][0] is the
  // variable behind n01.
  EXPECT_EQ(f.ratings[0][0], 0.0);
  EXPECT_STREQ(f.names[0], "Post Position");
  // The exit functions did see the new values while the run lasted, so anything they compute must
  // be treated as provisional until the return code is known.
  EXPECT_EQ(f.exits, (std::vector<std::string>{"n00=2.5", "n01=3.0"}));
}

TEST(FormRun, EscInACellDoesNotCallItsExitFunction) {
  SampleForm f;
  EXPECT_EQ(f.run({"3", k::kEsc}), 6);
  EXPECT_TRUE(f.exits.empty());
}

TEST(FormRun, F10StoresChangedFieldsAndTakesTheFormDown) {
  SampleForm f;
  f.ratings[1][1] = 4.04;  // shows 4.0; never changed, so F10 leaves it alone
  // F5 empties the name before the new text is typed. Names overtype, so without it "Speed" would
  // replace only the first five characters and leave "SpeedPosition".
  const int code = f.run({"2.5", k::kTab, "3", k::kHome, k::kF5, "Speed", k::kF10}, kN00);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(f.weights[0], 2.5);
  EXPECT_EQ(f.ratings[0][0], 3.0);
  EXPECT_STREQ(f.names[0], "Speed") << "stored without trailing blanks";
  // Storing the displayed text would have turned 4.04 into 4.0, so an untouched field must not be
  // written back merely because it was shown.
  EXPECT_EQ(f.ratings[1][1], 4.04);
  // Once the run is over there is neither a current form nor a current field; code that asks for
  // them outside a run gets null and -1.
  EXPECT_EQ(f.fs.current_form(), nullptr);
  EXPECT_EQ(f.fs.current_field(), -1);
  f.present();
  EXPECT_EQ(f.row(7), std::string(80, ' ')) << "the base window is back";
  EXPECT_EQ(f.term.attr(7, 0), 0x17);
}

TEST(FormRun, F10OnFailingCellKeepsTheRunGoing) {
  SampleForm f;
  // F10 is refused because "1 5" fails its check. The 0 comes from the keys running out
  // afterwards; a successful F10 would have returned 7.
  EXPECT_EQ(f.run({"1 5", k::kF10}), 0);
  EXPECT_EQ(f.message(), "Embedded blanks not permitted");
  EXPECT_EQ(f.cursor_field(), kN01);
  // The refusal comes before any storing, so a bad cell does not leave the variables half updated.
  EXPECT_EQ(f.ratings[0][0], 0.0);
  EXPECT_EQ(f.form->current_field, -1) << "a run ended by the end of input is over";
}

// A key function may write fields in the middle of an edit. This checks both sides: writing other
// fields leaves the current edit alone, and writing the current field replaces its text without
// moving the cursor.
TEST(FormRun, KeyFunctionOverF1LeavesCursorAndEditStateAlone) {
  SampleForm f;
  int calls = 0;
  // A call with a null function comes first; the real function bound next must then be accepted,
  // which the returned 1 shows.
  f.fs._cpfitbl(k::kF1, nullptr, f.fs.key_table());
  ASSERT_EQ(f.fs._cpfitbl(
                k::kF1,
                [&] {
                  ++calls;
                  const double zero = 0.0;
                  // Asked for at the time of the key, since fields can be updated only while their
                  // form is being shown.
                  Form* form = f.fs.current_form();
                  // Zeroes the first runner's rating in every row. The cursor is in name 0, so
                  // none of these writes touches the field being edited.
                  for (int r = 0; r < SampleForm::kFactors; ++r)
                    f.fs.fld_upd(&zero, SampleForm::rating_field(r, 1), form);
                  return 1;
                },
                f.fs.key_table()),
            1);

  // Insert mode and the cursor position in a name survive F1.
  f.run({k::kRight, k::kRight, k::kIns, k::kF1, "Z"}, kName0);
  EXPECT_EQ(calls, 1);
  // Two Rights put the cursor at 2, and the Z typed after F1 is inserted there and pushes "st"
  // along. Had F1 dropped insert mode, the Z would have replaced the "s".
  EXPECT_EQ(f.shown(kName0), "PoZst Position      ");
  EXPECT_EQ(f.cursor_pos(), 3);
  EXPECT_EQ(f.term.cursor_shape(), CursorShape::Block);

  // A rating cell written by the key function shows 0.0 in its current
  // attribute, with the cursor where it was.
  SampleForm g;
  g.fs._cpfitbl(
      k::kF1,
      [&] {
        const double zero = 0.0;
        // Here the target is the current field itself, so the update meets an unfinished "7" and
        // must win over it.
        return g.fs.fld_upd(&zero, g.fs.current_field(), g.fs.current_form());
      },
      g.fs.key_table());
  g.run({"7", k::kF1});
  // Shown in the display form "  0.0" at once, without waiting for the cell to be left.
  EXPECT_EQ(g.shown(kN01), "  0.0");
  EXPECT_EQ(g.shown_attr(kN01), SampleForm::kBright);
  EXPECT_EQ(g.cursor_field(), kN01);
  EXPECT_EQ(g.cursor_pos(), 4);
}

TEST(FormRun, WithoutItsBindingF1ShowsHelp) {
  SampleForm f;
  f.run({k::kF1});
  EXPECT_EQ(f.message(), kMsgHelp);
}

TEST(FormRun, FieldsWrittenByTheProgramAreStoredAtF10) {
  SampleForm f;
  EXPECT_EQ(f.run({"5", k::kTab, k::kF10}), 7);
  // Nothing was typed into the total: leaving n01 with 5 at weight 1.0 made the program write 5.0
  // there. Such a write counts as a change, so F10 stores it along with the rating.
  EXPECT_EQ(f.totals[0], 5.0);
  EXPECT_EQ(f.ratings[0][0], 5.0);
}

// A key that only rings leaves the edit state as it was: the cursor where
// it stood, and a pending first-character clearing still pending.
TEST(FormRun, RefusedKeysChangeNothing) {
  // Every script is a refused key followed by one that works. The second key shows whether state
  // was lost: in n00 the "5" must wipe the old 1.0, and if the refusal had cancelled the pending
  // clearing it would join the old digits instead.
  const struct {
    const char* what;
    // The first set of bits is switched on and the second off when the form is built. The Left and
    // Right cases need kFormLeftRightLeave off, as those keys would otherwise leave the cell.
    OptionWord form_on, form_off;
    OptionWord field_off;  // cleared on the field the run starts in
    int start;
    std::vector<Keys> keys;
    // In the name case the cursor is at 2 when Backspace is refused, so Z overtypes the "s" and
    // gives "PoZt" with the cursor at 3. A Backspace that worked would have removed the "o".
    const char* text;
    int cursor_pos;
  } cases[] = {
      {"F7 in a right-entry cell",
       testing::kFormOptionsOn,
       testing::kFormOptionsOff,
       0,
       kN00,
       {k::kF7, "5"},
       "    5",
       4},
      {"F8 in a right-entry cell",
       testing::kFormOptionsOn,
       testing::kFormOptionsOff,
       0,
       kN00,
       {k::kF8, "5"},
       "    5",
       4},
      {"Left without leaving",
       kFormAutoAdvance | kFormUpDownByRow,
       kFormEndAfterLast | kFormLeftRightLeave | kFormReleaseFields | kFormConfirmExit,
       0,
       kN00,
       {k::kLeft, "5"},
       "    5",
       4},
      {"Right without leaving",
       kFormAutoAdvance | kFormUpDownByRow,
       kFormEndAfterLast | kFormLeftRightLeave | kFormReleaseFields | kFormConfirmExit,
       0,
       kN00,
       {k::kRight, "5"},
       "    5",
       4},
      {"Backspace in an impure picture",
       testing::kFormOptionsOn,
       testing::kFormOptionsOff,
       kFieldPurePicture,
       kName0,
       {k::kRight, k::kRight, k::kBackspace, "Z"},
       "PoZt Position       ",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SampleForm f(c.form_on, c.form_off);
    // A zero second argument clears the given bits; the cases that pass 0 for field_off clear
    // nothing.
    f.fs.sf_opt(c.field_off, 0, f.form->field(c.start));
    f.run(c.keys, c.start);
    EXPECT_EQ(f.shown(c.start), c.text);
    EXPECT_EQ(f.cursor_field(), c.start);
    EXPECT_EQ(f.cursor_pos(), c.cursor_pos);
    // Exactly one: the refused key rings and the key after it does not.
    EXPECT_EQ(f.term.bell_count(), 1);
  }
}

// In a field that is not right-entry, with first-character clearing on, a
// key that moves the cursor or edits cancels the clearing: the character
// typed next goes in beside the old text. Left is reached only from a
// later position, so its script moves right first.
TEST(FormRun, EditingAndCursorKeysCancelFirstCharacterClearing) {
  // Del and Backspace give the same text because the cursor is at position 0, where Backspace has
  // nothing before it and takes the first character. "Post" becomes "ost", and Z then overtypes
  // the "o". Right moves to 1 first, so Z lands on the "o" of the full name and gives "PZst".
  const struct {
    const char* what;
    std::vector<Keys> keys;
    const char* text;
  } cases[] = {
      {"nothing before: the first character clears", {"Z"}, "Z                   "},
      {"Ins", {k::kIns, "Z"}, "ZPost Position      "},
      {"Del", {k::kDel, "Z"}, "Zst Position        "},
      {"Backspace", {k::kBackspace, "Z"}, "Zst Position        "},
      {"Left", {k::kRight, k::kLeft, "Z"}, "Zost Position       "},
      {"Right", {k::kRight, "Z"}, "PZst Position       "},
      {"F7", {k::kF7, "Z"}, "Zost Position       "},
      {"F8", {k::kF8, "Z"}, "Post Position      Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SampleForm f;
    // Names overtype by default, so the clearing bit has to be set here for there to be anything
    // to cancel.
    f.fs.sf_opt(kFieldClearOnFirstKey, 1, f.form->field(kName0));
    f.run(c.keys, kName0);
    EXPECT_EQ(f.shown(kName0), c.text);
    EXPECT_EQ(f.term.bell_count(), 0);
  }
}

TEST(FormRun, ProtectedFieldRefusesEveryEditingKey) {
  // Moving the cursor is not editing, so the Right before each of these keys is accepted silently.
  // Undo and Ins belong in the list too, although neither types a character.
  for (const Keys& key : {Keys("a"), Keys(k::kDel), Keys(k::kBackspace), Keys(k::kF3), Keys(k::kF5),
                          Keys(k::kF6), Keys(k::kIns)}) {
    // A new form for each key, because the bell count adds up over a terminal's life and must be 1
    // for every key by itself.
    SampleForm f;
    f.fs.sf_opt(kFieldProtected, 1, f.form->field(kName0));
    f.run({k::kRight, key}, kName0);
    EXPECT_EQ(f.shown(kName0), "Post Position       ") << key.keys[0];
    EXPECT_EQ(f.message(), kMsgProtected) << key.keys[0];
    EXPECT_EQ(f.term.bell_count(), 1) << key.keys[0];
    // Matters for Ins: a refused Ins must not switch to insert mode and show the block cursor.
    EXPECT_EQ(f.term.cursor_shape(), CursorShape::Normal);
  }
}

TEST(FormRun, StartOnSkippedFieldTakesTheNextOne) {
  SampleForm f;
  f.fs.sf_opt(kFieldSkipped, 1, f.form->field(kN01));
  // With no keys at all the run still places the cursor before it finds the input empty, so the
  // chosen start field can be read afterwards.
  f.run({}, kN01);
  EXPECT_EQ(f.cursor_field(), kN02);
  SampleForm g;
  // The totals are passed over as well. The search goes forward from the start field, and when it
  // finds nothing it falls back to the last field that takes input.
  g.run({}, SampleForm::total_field(1));
  EXPECT_EQ(g.cursor_field(), SampleForm::last_input_field()) << "no field after the totals takes input";
}

// A bound value that its field cannot show is drawn as a row of '*'; the
// run goes on, and the value stays as it was unless the field is edited.
TEST(FormRun, ValueThatCannotBeShownIsDrawnAsStars) {
  SampleForm f;
  // 1000.0 with one decimal needs six characters and a weight has five positions.
  f.weights[1] = 1000.0;
  f.weights[2] = 2000.0;
  EXPECT_EQ(f.run({"7"}), 0) << "the keys ran out, the form is still up";
  f.present();
  EXPECT_EQ(f.shown(SampleForm::weight_field(1)), "*****");
  EXPECT_EQ(f.shown(SampleForm::weight_field(2)), "*****");

  SampleForm g;
  g.weights[1] = 1000.0;
  g.weights[2] = 2000.0;
  // Past the stars of weight 1 untouched, into weight 2: a digit clears it.
  EXPECT_EQ(g.run({"7", k::kDown, k::kLeft, k::kDown, "5", k::kF10}), 7);
  // The script types 7 in n01, goes Down to n11, Left to the starred weight 1 and Down to weight
  // 2, where 5 replaces the stars. Passing through the starred weight neither rings the run to a
  // halt nor blocks F10.
  EXPECT_EQ(g.ratings[0][0], 7.0);
  EXPECT_EQ(g.weights[1], 1000.0) << "left untouched, not stored";
  EXPECT_EQ(g.weights[2], 5.0);
}

TEST(FormRun, ExitFunctionReturningZeroEndsTheRunStoringNothing) {
  SampleForm f;
  // Replaces the function that SampleForm put on n01; 0 as its result means stop, so Tab never
  // gets to the next field.
  f.form->field(kN01)->exit_fn = [] { return 0; };
  EXPECT_EQ(f.run({"7", k::kTab, "8"}), 0);
  EXPECT_EQ(f.ratings[0][0], 0.0);
  // The return code 0 is the same as for input that ran out. The unread "8" is what shows that the
  // exit function ended the run.
  EXPECT_EQ(f.term.keys_left(), 1u);
}

TEST(FormRun, RunsAgainAfterItEnded) {
  SampleForm f;
  ASSERT_EQ(f.run({"7", k::kF10}), 7);
  // F3 brings back the value from the start of this run, which is the 7.0 stored by the first one,
  // not the original 0.0. Tab then reports it and Esc ends the run with 6.
  EXPECT_EQ(f.run({k::kF3, k::kTab, k::kEsc}), 6) << "each run shows the bound values anew";
  EXPECT_EQ(f.exits.back(), "n01=7.0");
}

TEST(FormRun, NestedRunIsRefused) {
  SampleForm f;
  // Starts at a value the refusal does not return, so the final 0 also proves that the key
  // function was called.
  int inner = -1;
  f.fs._cpfitbl(
      k::kF1,
      [&] {
        // Called while the outer run is waiting inside its own key handling. It must come back at
        // once instead of reading keys meant for the outer run.
        inner = f.fs.fm_proc(0, f.form);
        return 1;
      },
      f.fs.key_table());
  f.run({k::kF1});
  EXPECT_EQ(inner, 0);
}

// Other configurations, so that the run follows the bits and not one form.

TEST(FormOptions, MovingOnFromTheLastFieldEndsTheRunUnder0x0020) {
  SampleForm f(testing::kFormOptionsOn | kFormEndAfterLast, kFormReleaseFields | kFormConfirmExit);
  // Returns 7 as F10 does, and the leave is complete: the exit function runs and the 4 is stored.
  EXPECT_EQ(f.run({"4", k::kTab}, SampleForm::last_input_field()), 7);
  EXPECT_EQ(f.ratings[2][1], 4.0);
  EXPECT_EQ(f.exits, (std::vector<std::string>{"n22=4.0"}));
}

TEST(FormOptions, F10AsksUnder0x0400) {
  SampleForm f(testing::kFormOptionsOn | kFormConfirmExit, kFormEndAfterLast | kFormReleaseFields);
  // The input ends while the question stands, so the run is abandoned with nothing stored.
  EXPECT_EQ(f.run({"4", k::kF10}), 0) << "no answer came";
  EXPECT_EQ(f.message(), "Do you want to exit this form [y/n]");
  EXPECT_EQ(f.ratings[0][0], 0.0);

  SampleForm g(testing::kFormOptionsOn | kFormConfirmExit, kFormEndAfterLast | kFormReleaseFields);
  // The first F10 asks, "x" rings and the question stays, and "n" goes back to the cell. The "5"
  // clears the 4, giving 5 and not 45, and the second question is answered by a capital Y.
  EXPECT_EQ(g.run({"4", k::kF10, "x", "n", "5", k::kF10, "Y"}), 7);
  EXPECT_EQ(g.term.bell_count(), 1) << "only y or n answer";
  EXPECT_EQ(g.ratings[0][0], 5.0) << "n went on editing the same field, entered afresh";
}

TEST(FormOptions, RequiredFieldIsCheckedOnLeavingAndAtF10) {
  SampleForm f;
  f.fs.sf_opt(kFieldRequired, 1, f.form->field(SampleForm::name_field(2)));
  // An empty string in the variable makes the field blank from the start, with no key ever typed
  // in it.
  f.names[2][0] = '\0';
  // F10 finds the blank required field although the cursor never was there.
  f.run({k::kF10});
  EXPECT_EQ(f.cursor_field(), SampleForm::name_field(2));
  EXPECT_EQ(f.message(), "Field entry required");

  SampleForm g;
  g.fs.sf_opt(kFieldRequired, 1, g.form->field(kName0));
  // Here the same check works on leaving: F5 blanks the name and Tab is refused with a bell,
  // keeping the cursor in place.
  g.run({k::kF5, k::kTab}, kName0);
  EXPECT_EQ(g.cursor_field(), kName0);
  EXPECT_EQ(g.message(), "Field entry required");
  EXPECT_EQ(g.term.bell_count(), 1);

  SampleForm h;
  h.fs.sf_opt(kFieldRequired, 1, h.form->field(SampleForm::name_field(2)));
  h.names[2][0] = '\0';
  // The first F10 moves the cursor from n01 into the blank name, so "Late" is typed there without
  // any movement key, and the second F10 finds nothing missing.
  EXPECT_EQ(h.run({k::kF10, "Late", k::kF10}), 7);
  EXPECT_STREQ(h.names[2], "Late");
}

TEST(FormOptions, MustFillRefusesAnEntryEndingInBlank) {
  SampleForm f;
  // "Post Position" covers 13 of the 20 positions, so the untouched name already fails when Tab
  // tries to leave.
  f.fs.sf_opt(kFieldMustFill, 1, f.form->field(kName0));
  f.run({k::kTab}, kName0);
  EXPECT_EQ(f.message(), "This entry must completely fill field");
  EXPECT_EQ(f.cursor_field(), kName0);

  SampleForm g;
  g.fs.sf_opt(kFieldMustFill, 1, g.form->field(kName0));
  // F8 goes to the last position, and "!" there moves on to the weight by itself. Shift-Tab
  // returns and Tab leaves again without complaint, although blanks remain inside the text: only
  // the last position counts.
  g.run({k::kF8, "!", k::kShiftTab, k::kTab}, kName0);
  EXPECT_EQ(g.message(), "");
  EXPECT_EQ(g.cursor_field(), kN00);
}

TEST(FormOptions, WithoutLeftRightLeavingTheEndsRing) {
  SampleForm f(kFormAutoAdvance | kFormUpDownByRow,
               kFormEndAfterLast | kFormLeftRightLeave | kFormReleaseFields | kFormConfirmExit);
  // In a one-position-at-a-time right-entry cell both keys are at an end already, so each rings
  // once and n01 stays current.
  f.run({k::kLeft, k::kRight});
  EXPECT_EQ(f.cursor_field(), kN01);
  EXPECT_EQ(f.term.bell_count(), 2);
}

TEST(FormOptions, WithoutRowMovesUpAndDownActAsPreviousAndNext) {
  SampleForm f(kFormAutoAdvance | kFormLeftRightLeave,
               kFormEndAfterLast | kFormUpDownByRow | kFormReleaseFields | kFormConfirmExit);
  // Down goes from n01 to n02 and on to the second row's name; Up comes back to n02. By rows, the
  // same keys would have kept to the first runner's column.
  f.run({k::kDown, k::kDown, k::kUp});
  EXPECT_EQ(f.cursor_field(), kN02);
}

TEST(FormOptions, WithoutAutoAdvanceTheCursorStaysOnTheLastPosition) {
  SampleForm f(kFormLeftRightLeave | kFormUpDownByRow,
               kFormEndAfterLast | kFormAutoAdvance | kFormReleaseFields | kFormConfirmExit);
  // Z goes into position 19 and the cursor stays there, so Q overtypes it instead of starting the
  // next field.
  f.run({k::kF8, "Z", "Q"}, kName0);
  EXPECT_EQ(f.cursor_field(), kName0);
  EXPECT_EQ(f.cursor_pos(), 19);
  EXPECT_EQ(f.shown(kName0), "Post Position      Q");
}

TEST(FieldValues, GetAndUpdateRefuseWhatTheyCannotDo) {
  SampleForm f;
  double v = 5.0;
  EXPECT_EQ(f.fs.fld_upd(&v, kN01, f.form), 0) << "form not shown";
  EXPECT_EQ(f.fs.fld_get(&v, kN01, f.form), 0);

  // Filled inside the key function, where the form is up, and compared after the run.
  std::vector<int> results;
  f.fs._cpfitbl(
      k::kF1,
      [&] {
        Form* form = f.fs.current_form();
        double big = 1000.0, ok = -99.9, got = 0;
        // Twenty characters of the name and the terminator.
        char text[21] = {};
        // A braced list is evaluated from left to right, so the results line up with the calls.
        // 1000.0 is refused as too wide for n02, 99 and -1 are no fields of the form, and the
        // later update of the same n02 succeeds since -99.9 takes exactly five positions.
        results = {f.fs.fld_upd(&big, kN02, form),   f.fs.fld_upd(&ok, 99, form),
                   f.fs.fld_get(&got, -1, form),     f.fs.fld_upd(&ok, kName0, form),
                   f.fs.fld_get(text, kName0, form), f.fs.fld_upd(&ok, kN02, form)};
        // The text comes back without the blanks that pad the name on the screen.
        return std::string(text) == "Post Position" ? 1 : 0;
      },
      f.fs.key_table());
  f.run({k::kF1});
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(f.shown(kN02), "-99.9");
  EXPECT_EQ(f.shown_attr(kN02), SampleForm::kPlain) << "not current: normal attribute";
}

}  // namespace
}  // namespace racelog::forms

namespace racelog::forms {
namespace {

// Up and Down over a layout whose rows do not line up, so that the
// overlap rules decide. Fields: (screen row, col, width, skipped).
struct Spot {
  // A field covers columns col to col + width - 1, which is what the overlap rules compare.
  int row, col, width;
  bool skipped;
};
// The position in this table is the field's number, because the test defines the fields in this
// order; inserting a row means renumbering the moves below.
constexpr Spot kRagged[] = {
    {2, 10, 10, false},                                        // 0
    {4, 0, 5, false},   {4, 8, 5, false},  {4, 14, 5, false},  // 1 2 3
    {6, 30, 5, false},                                         // 4
    {8, 8, 5, true},    {8, 20, 5, false},                     // 5 (skipped) 6
    {10, 8, 5, false},                                         // 7
};

// Both ends are positions in kRagged. Where from and to are equal, the key finds no row in that
// direction and the cursor stays.
struct RowMove {
  int from;
  int key;
  int to;
};

void PrintTo(const RowMove& m, std::ostream* os) { *os << m.from << " key " << m.key << " -> " << m.to; }

class RowMoves : public ::testing::TestWithParam<RowMove> {};

// Builds a bare form from kRagged, presses one key, and reads the result from the terminal's
// cursor rather than from the form.
TEST_P(RowMoves, FollowTheOverlapRules) {
  const RowMove& m = GetParam();
  HeadlessTerminal term;
  FormServices fs(term);
  ASSERT_TRUE(fs.init_forms());
  Form* form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
  fs.sfm_opt(kFormUpDownByRow, 1, form);
  // One variable for each field; 12 bytes hold the widest text, 10 characters, and its terminator.
  char vars[std::size(kRagged)][12] = {};
  for (std::size_t i = 0; i < std::size(kRagged); ++i) {
    const Spot& s = kRagged[i];
    Field* f =
        fs.fld_def(s.row, s.col, nullptr, s.col, fs.def_pic('X', s.width), kFieldTypeString, vars[i], form);
    ASSERT_NE(f, nullptr);
    fs.sf_opt(kFieldSkipped, s.skipped ? 1 : 0, f);
  }
  // The key must be queued before the run starts. After it the input is empty, so fm_proc returns
  // with the cursor where the move left it.
  term.add_key(m.key);
  fs.fm_proc(m.from, form);
  const Spot& want = kRagged[m.to];
  EXPECT_EQ(term.cursor_row(), want.row);
  EXPECT_EQ(term.cursor_col(), want.col);
}

// Field 0 covers columns 10 to 19. In the row below, field 1 ends at 4 and is passed, field 2
// covers 8 to 12 and is taken, and field 3 at 14 is not considered although it overlaps too. Going
// up from field 7, skipped field 5 lies straight above in columns 8 to 12, yet the cursor goes to
// field 6 at 20.
INSTANTIATE_TEST_SUITE_P(
    FormRun, RowMoves,
    ::testing::Values(RowMove{0, key::kDown, 2},  // stops after the first field reaching past its start
                      RowMove{2, key::kUp, 0},
                      RowMove{2, key::kDown, 4},  // nothing overlaps: the field the scan began at
                      RowMove{4, key::kUp, 3},    // the last field starting left of its end
                      RowMove{4, key::kDown, 6},  // over the skipped field
                      RowMove{6, key::kUp, 4},
                      RowMove{7, key::kUp, 6},  // the row's skipped first field is passed over
                      RowMove{0, key::kUp, 0}, RowMove{7, key::kDown, 7}));

}  // namespace
}  // namespace racelog::forms
