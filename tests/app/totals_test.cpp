// The totals as the cells are left, their overflow mark, and F1's clear
// question, driven through the form run with scripted keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/worksheet_harness.h"
#include "forms/screen/key_codes.h"

namespace racelog::app::testing {
namespace {

namespace key = forms::key;

// A key script: character keys as text, other keys by code.
struct Script {
  // Kept as ints because character codes and the form services' key codes go into the same queue,
  // in the order the script was written.
  std::vector<int> keys;
  Script& text(std::string_view s) {
    // Through unsigned char, so that a byte above 0x7F becomes a positive code even where char is
    // signed.
    for (char c : s) keys.push_back(static_cast<unsigned char>(c));
    return *this;
  }
  // Returns the script itself so that calls chain. On a temporary Script() that reference is good
  // until the full expression ends, so the result has to be copied, as into a TotalsCase, or used
  // within the call, as in run().
  Script& k(int code, int times = 1) {
    for (int i = 0; i < times; ++i) keys.push_back(code);
    return *this;
  }
};

// Totals stand in row 21, in fields five wide and six columns apart: runner 1 at column 27, runner
// 9 at column 75. Runners count from 1, since column 21 itself is where the weights stand in the
// rows above.
std::string total_text(const WorksheetHarness& h, int runner) { return h.text(21, 21 + 6 * runner, 5); }

class WorksheetRun : public ::testing::Test {
 protected:
  // The box key is queued before start(), because the start-up takes its answers from the keys
  // already waiting.
  void SetUp() override {
    h.terminal.add_key('x');  // the "created" box
    h.start();
  }
  // The form run ends once the queued keys are used up, so a script needs no closing key. A script
  // whose last entry should count ends by leaving that cell, with Tab for instance, or by filling
  // it.
  void run(const Script& script) {
    for (int k : script.keys) h.terminal.add_key(k);
    h.sheet.run_worksheet();
  }
  // Declared before the harness: members are built in order and destroyed in reverse, so the
  // scratch directory is current before the harness exists and is removed after it has gone.
  ScratchDir dir;
  WorksheetHarness h;
};

struct TotalsCase {
  const char* what;
  Script script;
  // Five characters each as drawn, padded on the left; runner k is at index k - 1.
  std::vector<std::string> totals;  // runners 1 to 9
};

// Nine totals where runner 1 alone differs, which suits scripts that rate just that runner.
std::vector<std::string> totals_with(std::string t1, std::string rest = "  0.0") {
  std::vector<std::string> t(9, rest);
  t[0] = std::move(t1);
  return t;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TotalsCase. Failures then show the label, not a dump of the object's bytes.
void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.what; }

class TotalsTest : public WorksheetRun, public ::testing::WithParamInterface<TotalsCase> {};

TEST_P(TotalsTest, TotalsFollowTheCellsLeft) {
  run(GetParam().script);
  for (int k = 1; k <= 9; ++k)
    EXPECT_EQ(total_text(h, k), GetParam().totals[k - 1]) << GetParam().what << ", runner " << k;
}

// The cursor starts in "n01" and the default weights are 1.0, so 5 and Tab give 5.0. A total has
// five characters to fit in: 999.9 + 999.9 = 1999.8 and -99.9 - 5 = -104.9 both need six and show
// the mark. As a full cell moves the cursor on to "n02", Down then Left is what reaches "n11".
INSTANTIATE_TEST_SUITE_P(
    Cases, TotalsTest,
    ::testing::Values(
        TotalsCase{"5 in n01 with the default weights", Script().text("5").k(key::kTab),
                   totals_with("  5.0")},
        TotalsCase{"then 2 in the weight n00",
                   Script().text("5").k(key::kTab).k(key::kShiftTab, 2).text("2").k(key::kTab),
                   totals_with(" 10.0")},
        // Row 12's weight cell "n120" is row 12, not row 1 or 120: 3 x 5 = 15.
        TotalsCase{"weight of the last factor",
                   Script().k(key::kDown, 12).text("5").k(key::kLeft).text("3").k(key::kTab),
                   totals_with(" 15.0")},
        TotalsCase{
            "a weight of 0 removes its factor",
            Script().text("5").k(key::kDown).text("4").k(key::kUp).k(key::kLeft).text("0").k(key::kTab),
            totals_with("  4.0")},
        TotalsCase{"a negative rating subtracts", Script().text("7").k(key::kDown).text("-2").k(key::kTab),
                   totals_with("  5.0")},
        // 999.9 fills the cell and moves on by itself.
        TotalsCase{"two ratings of 999.9 do not fit",
                   Script().text("999.9").k(key::kDown).k(key::kLeft).text("999.9"), totals_with("*****")},
        TotalsCase{"the next total that fits replaces the mark",
                   Script()
                       .text("999.9")
                       .k(key::kDown)
                       .k(key::kLeft)
                       .text("999.9")
                       .k(key::kLeft)
                       .text("0")
                       .k(key::kTab),
                   totals_with("999.9")},
        TotalsCase{"below -99.9 does not fit either",
                   Script().text("-99.9").k(key::kDown).k(key::kLeft).text("-5").k(key::kTab),
                   totals_with("*****")},
        TotalsCase{"a new weight recomputes all nine",
                   Script()
                       .text("1")
                       .k(key::kTab)
                       .text("2")
                       .k(key::kTab)
                       .text("3")
                       .k(key::kTab)
                       .k(key::kShiftTab, 4)
                       .text("10")
                       .k(key::kTab),
                   {" 10.0", " 20.0", " 30.0", "  0.0", "  0.0", "  0.0", "  0.0", "  0.0", "  0.0"}},
        TotalsCase{"a new weight recomputes all nine, the last runner too",
                   Script()
                       .text("1")
                       .k(key::kTab)
                       .text("2")
                       .k(key::kTab)
                       .text("3")
                       .k(key::kTab)
                       .text("4")
                       .k(key::kTab)
                       .text("5")
                       .k(key::kTab)
                       .text("6")
                       .k(key::kTab)
                       .text("7")
                       .k(key::kTab)
                       .text("8")
                       .k(key::kTab)
                       .text("9")
                       .k(key::kTab)
                       .k(key::kShiftTab, 10)
                       .text("10")
                       .k(key::kTab),
                   {" 10.0", " 20.0", " 30.0", " 40.0", " 50.0", " 60.0", " 70.0", " 80.0", " 90.0"}},
        // 3.3 x 3.7 + 2.6 x 1.9 + 2.2 x 7.0: summed from row 0 down the double
        // is just below 32.55, summed from the last row up just above it.
        TotalsCase{"the sum runs from the first row to the last",
                   Script()
                       .text("3.7")
                       .k(key::kDown)
                       .text("1.9")
                       .k(key::kDown)
                       .text("7")
                       .k(key::kLeft)
                       .text("2.2")
                       .k(key::kUp)
                       .text("2.6")
                       .k(key::kUp)
                       .text("3.3")
                       .k(key::kTab),
                   totals_with(" 32.5")}));

TEST_F(WorksheetRun, WeightsAndRatingsOfTenEverywhereShowTheMark) {
  Script s;
  s.k(key::kLeft);  // to "n00"
  // "10" does not fill its cell, so Down is what leaves it and moves to the next row.
  for (int r = 0; r < 13; ++r) s.text("10").k(key::kDown);
  // Home goes to the name cell of row 0, wherever the last Down left the cursor; the two Tabs then
  // pass "n00".
  s.k(key::kHome).k(key::kTab, 2);  // back to "n01"
  for (int r = 0; r < 13; ++r) s.text("10").k(key::kDown);
  run(s);
  // 13 x 10 x 10 = 1300.0, six characters in a field of five.
  EXPECT_EQ(total_text(h, 1), "*****");
  EXPECT_EQ(h.attr(21, 27), colour(41));
  // The mark is a matter of display: the grid still holds the numbers typed. Ten is exact as a
  // double, so the products can be compared without a tolerance.
  for (int r = 0; r < 13; ++r) EXPECT_EQ(h.sheet.grid(r, 1) * h.sheet.grid(r, 0), 100.0);
}

// F1 and its question.

constexpr int kBoxTop = 11, kBoxBottom = 15, kBoxLeft = 17, kBoxRight = 60;

// A fresh worksheet, past its start-up, running `script`.
void run_fresh(WorksheetHarness& h, const Script& script) {
  // Unlike the fixture, this takes the caller's harness, so a key hook can be set before start()
  // and sees the box key as its step 0. The current directory must hold no set yet, or no
  // "created" box would use up that key.
  h.terminal.add_key('x');
  h.start();
  for (int k : script.keys) h.terminal.add_key(k);
  h.sheet.run_worksheet();
}

TEST(ClearQuestion, AnsweredNoChangesNothingAndRestoresTheScreen) {
  for (int answer : std::vector<int>{'n', 'N', key::kEsc, key::kEnter, 'x'}) {
    SCOPED_TRACE(answer);
    // A new directory for each answer, so that each start shows the box and the step numbers below
    // hold.
    ScratchDir dir;
    WorksheetHarness h;
    std::vector<forms::Cell> before, during, after;
    int step = 0;
    // The hook runs as a key is taken, before the key acts. Steps: 0 the box key, 1 the 5, 2 Tab,
    // 3 F1, 4 the answer, 5 Esc. The closing Esc is there to give a step at which the screen after
    // the answer can be seen.
    h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) {
      if (step == 3) before = snapshot(t);  // at F1 (after the box key, 5 and Tab)
      if (step == 4) during = snapshot(t);  // at the answer
      if (step == 5) after = snapshot(t);   // at the key after it
      ++step;
    });
    run_fresh(h, Script().text("5").k(key::kTab).k(key::kF1).k(answer).k(key::kEsc));
    // Two snapshots never taken would compare equal. Once step 5 has been reached, `during` is
    // filled too and can be indexed below.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after, before);
    EXPECT_EQ(h.sheet.grid(0, 1), 5.0);

    // The box: double border at rows 11-15, columns 17-60, the question from
    // column 19 of row 13, all in attribute 6; nothing else touched.
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        // Snapshots run row by row, 80 cells to a row: the box's top left corner is cell 11 * 80 +
        // 17 = 897.
        const forms::Cell cell = during[r * 80 + c];
        const bool in_box = r >= kBoxTop && r <= kBoxBottom && c >= kBoxLeft && c <= kBoxRight;
        if (!in_box) {
          EXPECT_EQ(cell, before[r * 80 + c]) << r << "," << c;
          continue;
        }
        EXPECT_EQ(cell.attr, colour(6)) << r << "," << c;
      }
    }
    auto ch = [&](int r, int c) { return during[r * 80 + c].ch; };
    // The double-line corners of code page 437, then one sample each of the top edge and the left
    // side.
    EXPECT_EQ(ch(kBoxTop, kBoxLeft), 0xC9);
    EXPECT_EQ(ch(kBoxTop, kBoxRight), 0xBB);
    EXPECT_EQ(ch(kBoxBottom, kBoxLeft), 0xC8);
    EXPECT_EQ(ch(kBoxBottom, kBoxRight), 0xBC);
    EXPECT_EQ(ch(kBoxTop, 30), 0xCD);
    EXPECT_EQ(ch(13, kBoxLeft), 0xBA);
    std::string question;
    // The question is 39 characters long and ends at column 57; the inside of the box runs from
    // column 18 to 59, whose ends are checked for blanks below.
    for (int c = 19; c < 19 + 39; ++c) question += static_cast<char>(ch(13, c));
    EXPECT_EQ(question, "Clear all numeric fields to zero? (Y/N)");
    EXPECT_EQ(ch(12, 19), ' ');
    EXPECT_EQ(ch(13, 18), ' ');
    EXPECT_EQ(ch(13, 59), ' ');
  }
}

TEST(ClearQuestion, AnsweredYesZeroesRatingsAndTotalsKeepsWeights) {
  // Ctrl-R asks as F1 does.
  const struct { int clear_key, answer; } cases[] = {{key::kF1, 'y'}, {key::kF1, 'Y'}, {key::kCtrlR, 'y'}};
  for (const auto& [clear_key, answer] : cases) {
    SCOPED_TRACE(::testing::Message() << clear_key << " " << answer);
    ScratchDir dir;
    WorksheetHarness h;
    Script s;
    s.k(key::kLeft).text("2").k(key::kTab);                      // weight n00 = 2
    // The 7 is still being typed when the clear key comes, so the clearing has to cover an
    // unfinished entry as well as the stored ratings.
    s.text("5").k(key::kTab).text("6").k(key::kDown).text("7");  // n01, n02, n12 (typed, not left)
    int cursor_row = -1, cursor_col = -1, step = 0;
    // Eight keys stand before the clear key and the box key is step 0, so the clear key is step 9
    // and the hook below reads the cursor at step 10, as the answer is taken.
    const int f1_at = static_cast<int>(s.keys.size()) + 1;  // after the box key
    s.k(clear_key).k(answer).k(key::kEsc);
    h.terminal.set_key_hook([&](forms::HeadlessTerminal& t, int) {
      if (step++ == f1_at + 1) {
        cursor_row = t.cursor_row();
        cursor_col = t.cursor_col();
      }
    });
    run_fresh(h, s);
    for (int r = 0; r < 13; ++r) {
      for (int c = 1; c <= 9; ++c) {
        EXPECT_EQ(h.text(7 + r, 21 + 6 * c, 5), "  0.0") << r << "," << c;
        EXPECT_EQ(h.sheet.grid(r, c), 0.0);
      }
      // Row 0 keeps the weight typed above, the other rows their default.
      EXPECT_EQ(h.text(7 + r, 21, 5), r == 0 ? "  2.0" : "  1.0");
      EXPECT_EQ(h.sheet.grid(r, 0), r == 0 ? 2.0 : 1.0);
    }
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(total_text(h, k), "  0.0");
    // The cursor stays in "n12", its field shown in the current attribute.
    EXPECT_EQ(cursor_row, 8);
    // The field of "n12" begins at column 21 + 6 * 2 = 33 and is five wide, so 37 is its last
    // column.
    EXPECT_EQ(cursor_col, 37);
    EXPECT_EQ(h.attr(8, 33), colour(41));
  }
}

TEST_F(WorksheetRun, AfterClearingATotalComesFromTheNewRatingOnly) {
  // Two fives make runner 1's total 10.0 before the clear. From "n12", Up and Left lead back to
  // "n01" for the 3; had the 5 in "n11" survived, the total would be 8.0.
  run(Script()
          .text("5")
          .k(key::kDown)
          .text("5")
          .k(key::kTab)
          .k(key::kF1)
          .text("y")
          .k(key::kUp)
          .k(key::kLeft)
          .text("3")
          .k(key::kTab));
  EXPECT_EQ(total_text(h, 1), "  3.0");
}

}  // namespace
}  // namespace racelog::app::testing
