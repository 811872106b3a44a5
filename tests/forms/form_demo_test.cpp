// The form run end to end in a real terminal: the form-demo program runs
// in a tmux pane, keys go in with send-keys and the pane is read back.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "support/tmux_pane.h"

namespace racelog::forms {
namespace {

using test_support::TmuxPane;

// form-demo in an 80 x 25 pane (TERM xterm-256color, a UTF-8 locale); it writes the exit code and the bound
// variables to the file "result".
class FormDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    const std::string demo = std::string(RACELOG_BINARY_DIR) + "/form-demo";
    ASSERT_TRUE(std::filesystem::exists(demo)) << "build the form-demo target";
    // Its own terminal type and locale, whatever the caller's: the borders
    // are box-drawing characters only in UTF-8.
    pane_ = std::make_unique<TmuxPane>(
        "env -u NO_COLOR TERM=xterm-256color LANG=C.UTF-8 LC_ALL= " + TmuxPane::quote(demo) + " result", 80,
        25);
    ASSERT_TRUE(pane_->wait_row(11, 0, "Totals")) << "the form did not come up";
    ASSERT_TRUE(pane_->wait_cursor(7, 31)) << "the run starts in n01, on its last position";
  }
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(FormDemo, TypingMovingCheckingAndF10) {
  TmuxPane& p = *pane_;
  // The cell n01 covers columns 27 to 31 and n02 columns 33 to 37, each entered at its last
  // position. Tab rewrites the 7 as 7.0, and the total below is weight 1.0 times 7.0.
  p.send_keys("7 Tab");
  ASSERT_TRUE(p.wait_row(7, 21, "  1.0   7.0   0.0"));
  EXPECT_TRUE(p.wait_row(11, 27, "  7.0")) << "the exit function showed the total";
  EXPECT_TRUE(p.wait_cursor(7, 37));

  // Down keeps the column, so the digits go into n02 of the second row. The fifth digit fills the
  // cell, which triggers the check; the cursor then stays at column 37 instead of moving on.
  p.send_keys("Down 1 2 3 4 5");
  ASSERT_TRUE(p.wait_row(24, 0, "Field value is too large"));
  EXPECT_TRUE(p.wait_cursor(8, 37));
  p.send_keys("F5 2 . 5 Tab");
  ASSERT_TRUE(p.wait_row(8, 33, "  2.5"));
  EXPECT_TRUE(p.wait_for([&] { return p.line(24).empty(); })) << "the message went with the next key";
  EXPECT_TRUE(p.wait_row(11, 33, "  2.5"));

  p.send_keys("Home");
  ASSERT_TRUE(p.wait_cursor(7, 0));
  p.send_keys("F5 S p e e d F10");
  ASSERT_TRUE(p.wait_for([&] { return p.finished(); }));
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_EQ(p.file("result"),
            "exit=7\n"
            "row0 name=[Speed] weight=1.00 ratings=7.00,0.00,0.00\n"
            "row1 name=[Box Preference] weight=1.00 ratings=0.00,2.50,0.00\n"
            "row2 name=[Average Time] weight=1.00 ratings=0.00,0.00,0.00\n"
            "totals=7.00,2.50,0.00\n"
            "types=-5,200,65535,-123456,4000000000,2.5,20240229\n");
  EXPECT_TRUE(p.modes_restored());
}

TEST_F(FormDemo, EscStoresNothingAndF1RunsTheProgramsFunction) {
  TmuxPane& p = *pane_;
  p.send_keys("7 Tab BTab");
  ASSERT_TRUE(p.wait_row(11, 27, "  7.0"));
  ASSERT_TRUE(p.wait_cursor(7, 31));
  p.send_keys("F1");
  ASSERT_TRUE(p.wait_row(7, 27, "  0.0"));
  EXPECT_TRUE(p.wait_row(11, 27, "  0.0"));
  EXPECT_TRUE(p.wait_cursor(7, 31)) << "F1 leaves the cursor where it was";
  // Left goes from n01 to the weight, where the 3 is typed. Escape drops it, so the result still
  // has weight 1.00, and exit=6 tells this ending from the 7 of F10.
  p.send_keys("Left 3 Escape");
  ASSERT_TRUE(p.wait_for([&] { return p.finished(); }));
  EXPECT_EQ(p.file("result"),
            "exit=6\n"
            "row0 name=[Post Position] weight=1.00 ratings=0.00,0.00,0.00\n"
            "row1 name=[Box Preference] weight=1.00 ratings=0.00,0.00,0.00\n"
            "row2 name=[Average Time] weight=1.00 ratings=0.00,0.00,0.00\n"
            "totals=0.00,0.00,0.00\n"
            "types=-5,200,65535,-123456,4000000000,2.5,20240229\n");
  EXPECT_TRUE(p.modes_restored());
}

TEST_F(FormDemo, FurtherFieldTypesTakeTypedValues) {
  TmuxPane& p = *pane_;
  ASSERT_TRUE(p.wait_row(13, 0, "Signed byte           -5"));
  ASSERT_TRUE(p.wait_row(19, 0, "Date (mm/dd/yyyy)   02/29/2024"));
  p.send_keys("End Up Up Up Up Up Up");
  ASSERT_TRUE(p.wait_cursor(13, 20)) << "the signed byte's field";

  // Typed full, each field is left by itself; one past a limit is refused.
  p.send_bytes("-129");
  ASSERT_TRUE(p.wait_row(24, 0, "Entry must be between -128 and 127"));
  EXPECT_TRUE(p.wait_cursor(13, 23));
  p.send_keys("F5");
  p.send_bytes(
      "-128"
      "255");
  ASSERT_TRUE(p.wait_cursor(15, 20)) << "on to the unsigned 16-bit field";
  EXPECT_TRUE(p.wait_row(14, 20, "255"));
  p.send_bytes("7");
  p.send_keys("Tab");
  p.send_bytes(
      "-2147483648"
      "4294967295"
      "0.1");
  p.send_keys("Tab");
  ASSERT_TRUE(p.wait_cursor(19, 20)) << "on to the date";
  EXPECT_TRUE(p.wait_row(15, 20, "    7"));
  EXPECT_TRUE(p.wait_row(16, 20, "-2147483648"));
  EXPECT_TRUE(p.wait_row(17, 20, "4294967295"));
  EXPECT_TRUE(p.wait_row(18, 20, "  0.100")) << "the float's picture keeps to six digits";

  p.send_bytes("02302024");
  ASSERT_TRUE(p.wait_row(24, 0, "Entry is not a valid date (mm/dd/yyyy)"));
  EXPECT_TRUE(p.wait_row(19, 20, "02/30/2024"));
  p.send_keys("F5");
  p.send_bytes("12312023");
  p.send_keys("F10");
  ASSERT_TRUE(p.wait_for([&] { return p.finished(); }));
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_EQ(p.file("result"),
            "exit=7\n"
            "row0 name=[Post Position] weight=1.00 ratings=0.00,0.00,0.00\n"
            "row1 name=[Box Preference] weight=1.00 ratings=0.00,0.00,0.00\n"
            "row2 name=[Average Time] weight=1.00 ratings=0.00,0.00,0.00\n"
            "totals=0.00,0.00,0.00\n"
            "types=-128,255,7,-2147483648,4294967295,0.100000001,20231231\n");
  EXPECT_TRUE(p.modes_restored());
}

// The field-entry fields beside the further types: a choice list on F2,
// dates typed as people write them in the other two orders, and a date
// outside its field's range.
TEST_F(FormDemo, ChoiceListAndDatesTypedNaturally) {
  TmuxPane& p = *pane_;
  ASSERT_TRUE(p.wait_row(18, 42, "Colour (F2)         Blue"));
  p.send_keys("End Up Up Up Up Up Up BTab");
  ASSERT_TRUE(p.wait_cursor(18, 62)) << "the colour, just before the further types";

  // Taken before the list opens, since the box covers row 11 and the row must come back unchanged.
  const std::string totals_row = p.line(11);
  p.send_keys("F2");
  // The box above the field (the rows read back hold its border as UTF-8).
  const auto box_line = [&](std::size_t row, const std::string& text) {
    return p.wait_for([&] { return p.line(row).find("\u2502 " + text + " \u2502") != std::string::npos; });
  };
  ASSERT_TRUE(box_line(11, "Red   "));
  EXPECT_TRUE(box_line(16, "Violet"));
  // Red is the top entry and Violet is five rows lower, so a single Down reaches it only because
  // the list does not open on its first entry.
  p.send_keys("Down Enter");
  ASSERT_TRUE(p.wait_row(18, 62, "Violet"));
  EXPECT_TRUE(p.wait_for([&] { return p.line(11) == totals_row; })) << "the screen beneath came back";
  p.send_keys("F2 Up Escape");
  EXPECT_TRUE(p.wait_row(14, 42, "Day (1 to 31)       15")) << "the box is gone";
  EXPECT_TRUE(p.wait_row(18, 62, "Violet")) << "Esc left the field as it was";

  p.send_keys("BTab BTab BTab");
  ASSERT_TRUE(p.wait_cursor(15, 62)) << "the day/month/year date";
  // A slash after one digit completes that part with a leading zero, so eight typed characters
  // fill the ten-character field and move the cursor on.
  p.send_bytes("1/2/2024");
  ASSERT_TRUE(p.wait_row(15, 62, "01/02/2024"));
  ASSERT_TRUE(p.wait_cursor(16, 62)) << "typed full, on to the ISO date";
  p.send_bytes("2024-1-2");
  p.send_keys("Tab");
  ASSERT_TRUE(p.wait_row(16, 62, "2024-01-02")) << "shown with two-digit parts once left";
  ASSERT_TRUE(p.wait_cursor(17, 62));
  p.send_bytes("1/1/2023");
  ASSERT_TRUE(p.wait_row(24, 0, "Entry must be between 01/01/2024 and 12/31/2024"));
  EXPECT_TRUE(p.wait_cursor(17, 71)) << "the cursor stays";
  p.send_keys("F5");
  p.send_bytes("3/15/2024");
  ASSERT_TRUE(p.wait_cursor(18, 62));
  p.send_keys("F10");
  ASSERT_TRUE(p.wait_for([&] { return p.finished(); }));
  EXPECT_EQ(p.exit_status(), 0);
  // The same digits store differently by field order: 1/2/2024 typed day first is 1 February,
  // 20240201, while 2024-1-2 is 2 January, 20240102.
  EXPECT_EQ(p.file("result.entry"), "entry=-12345,15,20240201,20240102,20240315,[Violet]\n");
  EXPECT_TRUE(p.modes_restored());
}

// Entries read as they are shown: a decimal comma in a rating cell and in
// the float, a choice typed in small letters by its start, End in the box
// of choices, and a comma in the day, which stays in sight until mended.
TEST_F(FormDemo, EntriesReadAsTheyAreShown) {
  TmuxPane& p = *pane_;
  p.send_bytes("1,5");
  p.send_keys("Tab");
  ASSERT_TRUE(p.wait_row(7, 27, "  1.5"));
  EXPECT_TRUE(p.wait_row(11, 27, "  1.5")) << "the total reads the cell as shown";

  p.send_keys("End Up Up Up Up Up Up BTab");
  ASSERT_TRUE(p.wait_cursor(18, 62)) << "the colour";
  p.send_bytes("gr");
  p.send_keys("Tab");
  ASSERT_TRUE(p.wait_row(18, 62, "Green")) << "completed, in the list's spelling";
  ASSERT_TRUE(p.wait_cursor(13, 20));
  p.send_keys("BTab F2 End Enter");
  ASSERT_TRUE(p.wait_row(18, 62, "Violet")) << "End took the last choice";

  p.send_keys("BTab BTab BTab BTab");
  ASSERT_TRUE(p.wait_cursor(14, 62)) << "the day";
  p.send_bytes("3,");
  ASSERT_TRUE(p.wait_row(24, 0, "Entry must be a whole number"));
  EXPECT_TRUE(p.wait_row(14, 62, "3,")) << "the comma stays where it was typed";
  p.send_keys("Tab");
  EXPECT_TRUE(p.wait_cursor(14, 63)) << "leaving is refused";
  p.send_keys("BSpace");
  p.send_bytes("1");
  ASSERT_TRUE(p.wait_cursor(15, 62)) << "mended and typed full, on to the next field";
  EXPECT_TRUE(p.wait_row(14, 62, "31"));

  p.send_keys("End Up");
  ASSERT_TRUE(p.wait_cursor(18, 20)) << "the float";
  p.send_bytes("0,25");
  p.send_keys("Tab");
  ASSERT_TRUE(p.wait_row(18, 20, "  0.250"));
  p.send_keys("F10");
  ASSERT_TRUE(p.wait_for([&] { return p.finished(); }));
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_EQ(p.file("result"),
            "exit=7\n"
            "row0 name=[Post Position] weight=1.00 ratings=1.50,0.00,0.00\n"
            "row1 name=[Box Preference] weight=1.00 ratings=0.00,0.00,0.00\n"
            "row2 name=[Average Time] weight=1.00 ratings=0.00,0.00,0.00\n"
            "totals=1.50,0.00,0.00\n"
            "types=-5,200,65535,-123456,4000000000,0.25,20240229\n");
  EXPECT_EQ(p.file("result.entry"), "entry=-12345,31,20240705,20240705,20240301,[Violet]\n");
  EXPECT_TRUE(p.modes_restored());
}

}  // namespace
}  // namespace racelog::forms
