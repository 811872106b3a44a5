// Field entry as a new user types it: whole numbers that keep a point in
// sight and refuse it with a message, decimal commas, entries that hold no
// number, negative values in unsigned fields, the signed 16-bit type,
// dates typed naturally in three orders and edited without moving their
// separators, ranges per field and the limits every refusal names, choices
// matched as people type them and chosen on F2, a field typed full, and
// bound values that do not fit their picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "forms/field/date_value.h"
#include "forms/field/field_value.h"
#include "forms/field/integer_value.h"
#include "forms/field/number_value.h"
#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "forms/screen/key_codes.h"
#include "forms/terminal/headless_terminal.h"
#include "support/entry_checks.h"
#include "support/headless_form.h"

namespace racelog::forms {
namespace {

namespace k = key;

constexpr OptionWord kNumberOptions = kFieldDefaultNumber | kFieldPurePicture;
using testing::kPasses;

struct EntryCase {
  int type;
  const char* picture;
  const char* entry;
  const char* message;  // kPasses, or the refusal
  double stored;        // when it passes
};

double stored_number(int type, const std::string& text, const char* picture) {
  switch (type) {
    case kFieldTypeSignedByte: {
      std::int8_t v = 0;
      store_value(type, text, &v, picture, kNumberOptions);
      return v;
    }
    case kFieldTypeUnsignedByte: {
      std::uint8_t v = 0;
      store_value(type, text, &v, picture, kNumberOptions);
      return v;
    }
    case kFieldTypeSigned16: {
      std::int16_t v = 0;
      store_value(type, text, &v, picture, kNumberOptions);
      return v;
    }
    case kFieldTypeUnsigned16: {
      std::uint16_t v = 0;
      store_value(type, text, &v, picture, kNumberOptions);
      return v;
    }
    case kFieldTypeLong: {
      std::int32_t v = 0;
      store_value(type, text, &v, picture, kNumberOptions);
      return v;
    }
    case kFieldTypeUnsigned32: {
      std::uint32_t v = 0;
      store_value(type, text, &v, picture, kNumberOptions);
      return v;
    }
    case kFieldTypeFloat: {
      float v = 0;
      store_value(type, text, &v, picture, kNumberOptions);
      return v;
    }
    default: {
      double v = 0;
      store_value(type, text, &v, picture, kNumberOptions);
      return v;
    }
  }
}

// The checks an entry meets in each number type; whole-number fields get a
// point, a comma or an exponent as text only through the program, but the
// checks refuse them all the same.
TEST(FieldEntry, NumberEntriesPerType) {
  const EntryCase cases[] = {
      // Whole numbers: no point, comma or exponent.
      {kFieldTypeSignedByte, "9999", "1.5", kMsgWholeNumber, 0},
      {kFieldTypeLong, "99999", "1,5", kMsgWholeNumber, 0},
      {kFieldTypeUnsigned16, "99999", "1e3", kMsgWholeNumber, 0},
      {kFieldTypeUnsigned16, "99999", "1E2", kMsgWholeNumber, 0},
      // Entries that hold no number, in floats and integers.
      {kFieldTypeSignedByte, "9999", "-", kMsgNoDigits, 0},
      {kFieldTypeLong, "99999", "-+5", kMsgMultipleSigns, 0},
      {kFieldTypeLong, "99999", "- +5", kMsgMultipleSigns, 0},
      {kFieldTypeLong, "99999", "+-5", kMsgSignNotFirst, 0},
      {kFieldTypeFloat, "####@##", "E5", kMsgNoDigits, 0},
      {kFieldTypeFloat, "####@##", "-", kMsgNoDigits, 0},
      {kFieldTypeFloat, "####@##", ".", kMsgNoDigits, 0},
      {kFieldTypeFloat, "####@##", "-+5", kMsgMultipleSigns, 0},
      {kFieldTypeFloat, "####@##", "-.5", kPasses, -0.5},
      {kFieldTypeFloat, "####@##", "", kPasses, 0},
      // Doubles keep the checks they have: such entries read as 0.
      {kFieldTypeDouble, "###@#", "-", kPasses, 0},
      {kFieldTypeDouble, "###@#", "-+5", kPasses, 0},
      {kFieldTypeDouble, "###@#", "E5", kPasses, 0},
      {kFieldTypeDouble, "###@#", "+-5", kMsgSignNotFirst, 0},
      // Negative values in unsigned fields say so.
      {kFieldTypeUnsignedByte, "999", "-1", kMsgNotNegative, 0},
      {kFieldTypeUnsigned16, "99999", "-7", kMsgNotNegative, 0},
      {kFieldTypeUnsigned32, "9999999999", "- 1", kMsgNotNegative, 0},
      {kFieldTypeUnsigned16, "99999", "-0", kPasses, 0},
      {kFieldTypeUnsignedByte, "999", "256", kMsgValueTooLarge, 0},
      // The signed 16-bit type.
      {kFieldTypeSigned16, "999999", "-32768", kPasses, -32768},
      {kFieldTypeSigned16, "999999", "32767", kPasses, 32767},
      {kFieldTypeSigned16, "999999", "-32769", kMsgValueTooLarge, 0},
      {kFieldTypeSigned16, "999999", "32768", kMsgValueTooLarge, 0},
      {kFieldTypeSigned16, "999999", "- 12", kPasses, -12},
      {kFieldTypeSigned16, "999999", "1.0", kMsgWholeNumber, 0},
  };
  for (const EntryCase& c : cases) {
    const std::string text = testing::padded(c.entry, std::strlen(c.picture));
    SCOPED_TRACE(std::to_string(c.type) + " [" + text + "]");
    const char* got = check_entry(c.type, text, c.picture, kNumberOptions);
    EXPECT_STREQ(testing::answer(got), testing::answer(c.message));
    if (!c.message) {
      EXPECT_EQ(stored_number(c.type, text, c.picture), c.stored);
    }
  }
}

TEST(FieldEntry, SignedSixteenIsTypeFourAndBindsAnInt16) {
  const FieldTypeInfo* info = field_type_info(4);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->kind, ValueKind::Integer);
  EXPECT_EQ(info->min, -32768);
  EXPECT_EQ(info->max, 32767);
  const std::int16_t v = -32768;
  EXPECT_EQ(display_value(kFieldTypeSigned16, &v, "999999", kNumberOptions), "-32768");
  HeadlessTerminal term;
  FormServices fs(term);
  ASSERT_TRUE(fs.init_forms());
  Form* form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
  std::int16_t i16 = 0;
  std::uint16_t u16 = 0;
  EXPECT_NE(fs.fld_def(0, 0, nullptr, 0, "999999", kFieldTypeSigned16, &i16, form), nullptr);
  EXPECT_EQ(fs.fld_def(1, 0, nullptr, 0, "999999", kFieldTypeSigned16, &u16, form), nullptr)
      << "wrong variable";
}

// The three orders: the same number on the screen in each, each with its
// own message, and a separator closing a one-digit part.
TEST(FieldEntry, DatesInEachOrder) {
  const struct {
    DateOrder order;
    const char* shown;
    const char* typed;  // one-digit parts, blanks after them
    const char* not_a_date;
    const char* message;
  } cases[] = {
      {DateOrder::MonthDayYear, "07/05/2024", "7 /5 /2024", "02/30/2024", kMsgInvalidDate},
      {DateOrder::DayMonthYear, "05/07/2024", "5 /7 /2024", "30/02/2024", kMsgInvalidDateDmy},
      {DateOrder::YearMonthDay, "2024-07-05", "2024-7 -5 ", "2024-02-30", kMsgInvalidDateIso},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(date_display(20240705, c.order), c.shown);
    EXPECT_EQ(date_from_text(c.shown, c.order), 20240705);
    EXPECT_EQ(date_from_text(c.typed, c.order), 20240705);
    EXPECT_EQ(check_date_entry(c.typed, c.order), nullptr);
    EXPECT_STREQ(check_date_entry(c.not_a_date, c.order), c.message);
    EXPECT_EQ(date_from_text(c.not_a_date, c.order), 0);
  }
  EXPECT_EQ(date_display(0, DateOrder::YearMonthDay), "    -  -  ");
  EXPECT_EQ(close_date_part("1 /  /    ", {0, 2}), "01/  /    ");
  EXPECT_EQ(close_date_part(" 1/  /    ", {0, 2}), "01/  /    ");
  EXPECT_EQ(close_date_part("12/  /    ", {0, 2}), "12/  /    ");
  EXPECT_EQ(close_date_part("  /  /    ", {0, 2}), std::nullopt);
  EXPECT_EQ(close_date_part("2 24-  -  ", {0, 4}), std::nullopt);
  EXPECT_EQ(close_date_part("1a/  /    ", {0, 2}), std::nullopt);
}

// A form with a field of each kind that the entry rules touch, run on the
// headless terminal; the messages shown are collected before every key.
class EntryForm : public testing::HeadlessForm {
 public:
  enum : int { kDate, kDateDmy, kDateIso, kDay, kWeight, kColour, kPlain, kCount, kDue, kSigned16 };
  static constexpr int kCol = 20;

  EntryForm() {
    Form* f = screen_form();
    if (!f) return;
    fs.sfm_opt(kFormConfirmExit | kFormEndAfterLast, 0, f);
    const testing::FieldSpec fields[] = {
        {"99/99/9999", kFieldTypeDate, &date},        {"99/99/9999", kFieldTypeDateDmy, &date_dmy},
        {"9999-99-99", kFieldTypeDateIso, &date_iso}, {"99", kFieldTypeUnsignedByte, &day},
        {"###@#", kFieldTypeDouble, &weight},         {"XXXXXXXX", kFieldTypeString, colour},
        {"XXXXXXXX", kFieldTypeString, plain},        {"99999", kFieldTypeUnsigned16, &count},
        {"99/99/9999", kFieldTypeDate, &due},         {"999999", kFieldTypeSigned16, &i16},
    };
    if (!testing::define_fields(fs, f, fields, 2, kCol)) return;
    if (!fs.sf_rng(1, 31, f->field(kDay)) || !fs.sf_rng(0.5, 99.5, f->field(kWeight)) ||
        !fs.sf_lst({"Red", "Green", "Blue", "Yellow"}, f->field(kColour)) ||
        !fs.sf_rng(20240101, 20241231, f->field(kDue)) || !fs.sf_rng(-100, 100, f->field(kSigned16)))
      return;
    collect_messages();
    form = f;
  }

  // The run, then the terminal brought up to date with the screen.
  int run(int start, const std::vector<testing::Keys>& keys) {
    const int code = run_keys(keys, start);
    fs.display().present();
    return code;
  }

  std::int32_t date = 20240229, date_dmy = 0, date_iso = 0, due = 0;
  std::uint8_t day = 1;
  double weight = 1.0;
  char colour[9] = "Red";
  char plain[9] = "";
  std::uint16_t count = 0;
  std::int16_t i16 = 0;
};

TEST(FieldEntryRun, DatesTypedAsPeopleWriteThem) {
  EntryForm t;
  ASSERT_NE(t.form, nullptr);
  // 1/2/2024 in each order, each typed full and so left by itself; the
  // separator after a full part (12/) is taken without a sound.
  EXPECT_EQ(t.run(EntryForm::kDate, {"1/2/2024", "1/2/2024", "2024-1-2", {k::kF10}}), 7);
  EXPECT_EQ(t.date, 20240102);
  EXPECT_EQ(t.date_dmy, 20240201);
  EXPECT_EQ(t.date_iso, 20240102);
  EXPECT_EQ(t.term.bell_count(), 0);
  EXPECT_TRUE(t.messages.empty());

  EntryForm u;
  ASSERT_NE(u.form, nullptr);
  // 12/ then 5/: a separator at the start of a part ends the part before.
  // Left with Tab before the year is full: shown again with two digits.
  EXPECT_EQ(u.run(EntryForm::kDate, {"12/5/2024"}), 0);
  EXPECT_EQ(u.shown(EntryForm::kDate), "12/05/2024");
  EntryForm v;
  ASSERT_NE(v.form, nullptr);
  EXPECT_EQ(v.run(EntryForm::kDate, {{'1', ' ', '2', ' ', '2', '0', '2', '4'}, {k::kShiftTab}}), 0);
  EXPECT_EQ(v.shown(EntryForm::kDate), "01/02/2024") << "rewritten with two-digit parts on leaving";
  // A separator inside the year, or with nothing before it, rings.
  EntryForm w;
  ASSERT_NE(w.form, nullptr);
  EXPECT_EQ(w.run(EntryForm::kDate, {{'/'}, "1/2/20/"}), 0);
  EXPECT_EQ(w.term.bell_count(), 2);
  EXPECT_EQ(w.shown(EntryForm::kDate), "01/02/20  ");
}

TEST(FieldEntryRun, EditingADateKeepsItsSeparators) {
  const struct {
    const char* what;
    testing::Keys keys;
    const char* shown;
  } cases[] = {
      {"Del at the first position", {k::kDel}, "2 /29/2024"},
      {"Del in the day", {k::kRight, k::kRight, k::kDel}, "02/9 /2024"},
      {"F8 then Backspace", {k::kF8, k::kBackspace}, "02/29/202 "},
      {"Backspace at the day's start", {k::kRight, k::kRight, k::kBackspace}, "0 /29/2024"},
      {"Insert in a full part rings", {k::kIns, '1'}, "02/29/2024"},
      {"Insert in the month", {k::kDel, k::kIns, '1'}, "12/29/2024"},
      {"F6 keeps the separators", {k::kRight, k::kRight, k::kRight, k::kF6}, "02/2 /    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryForm t;
    ASSERT_NE(t.form, nullptr);
    t.run(EntryForm::kDate, {c.keys});
    EXPECT_EQ(t.shown(EntryForm::kDate), c.shown);
  }
  // Leaving after Del at the first position: a valid date, with two digits.
  EntryForm t;
  ASSERT_NE(t.form, nullptr);
  EXPECT_EQ(t.run(EntryForm::kDate, {{k::kDel, k::kTab, k::kF10}}), 7);
  EXPECT_EQ(t.date, 20240229);
}

TEST(FieldEntryRun, RangesNameBothBoundsAndKeepTheCursor) {
  EntryForm t;
  ASSERT_NE(t.form, nullptr);
  EXPECT_EQ(t.run(EntryForm::kDay, {{'3', '2'},
                                    {k::kF5, '0', k::kTab},
                                    {k::kF5, '3', '1'},
                                    {'9', '9', '.', '9', k::kTab},
                                    {k::kF5, '.', '5', k::kTab}}),
            0);
  EXPECT_EQ(t.messages,
            (std::vector<std::string>{"Entry must be between 1 and 31", "Entry must be between 1 and 31",
                                      "Entry must be between 0.5 and 99.5"}));
  EXPECT_EQ(t.shown(EntryForm::kDay), "31");
  EXPECT_EQ(t.shown(EntryForm::kWeight), "  0.5");
  EXPECT_EQ(t.fs.current_form(), nullptr);

  // Dates and the signed 16-bit field; a blank date passes.
  EntryForm u;
  ASSERT_NE(u.form, nullptr);
  EXPECT_EQ(u.run(EntryForm::kDue, {"12/31/2023",
                                    {k::kF5},
                                    "1/1/2024",
                                    {'-', '1', '0', '1', k::kTab},
                                    {k::kF5, '-', '1', '0', '0', k::kF10}}),
            7);
  EXPECT_EQ(u.messages, (std::vector<std::string>{"Entry must be between 01/01/2024 and 12/31/2024",
                                                  "Entry must be between -100 and 100"}));
  EXPECT_EQ(u.due, 20240101);
  EXPECT_EQ(u.i16, -100);
}

TEST(FieldEntryRun, ChoiceListOnF2) {
  EntryForm t;
  ASSERT_NE(t.form, nullptr);
  std::vector<std::string> box;  // the screen rows under the field while the box is up
  t.term.set_key_hook([&](HeadlessTerminal& term, int key) {
    if (key == k::kDown && box.empty())
      for (int r = 8; r <= 13; ++r) box.push_back(term.row_cp437(r, 18, 12));
  });
  // F2, Down twice, Enter: Blue. Then F2, Down, Esc: left as it was.
  EXPECT_EQ(t.run(EntryForm::kColour, {{k::kF2, k::kDown, k::kDown, k::kEnter}, {k::kF2, k::kDown, k::kEsc}}),
            0);
  EXPECT_EQ(t.shown(EntryForm::kColour), "Blue    ");
  ASSERT_EQ(box.size(), 6u);
  // The box below the field (row 7), the field's choice highlighted first.
  // Columns 18 to 27: the border, a blank, six columns of choice, a blank.
  EXPECT_EQ(box[0], "\xDA" + std::string(8, '\xC4') + "\xBF  ");
  EXPECT_EQ(box[1], "\xB3 Red    \xB3  ");
  EXPECT_EQ(box[2], "\xB3 Green  \xB3  ");
  EXPECT_EQ(box[4], "\xB3 Yellow \xB3  ");
  EXPECT_EQ(box[5], "\xC0" + std::string(8, '\xC4') + "\xD9  ");
  EXPECT_EQ(t.term.row_cp437(9, 18, 12), "      0     ") << "the screen beneath came back: the count field";

  // A typed text not in the list is refused; a listed one passes, and is
  // kept without the blanks around it; a field without a list keeps its
  // message.
  EntryForm u;
  ASSERT_NE(u.form, nullptr);
  EXPECT_EQ(u.run(EntryForm::kColour,
                  {{k::kF5}, "Pink", {k::kTab}, {k::kF5}, " Green", {k::kTab, k::kF2, k::kF10}}),
            7);
  EXPECT_EQ(u.messages, (std::vector<std::string>{kMsgNotAChoice, kMsgNoChoices}));
  EXPECT_STREQ(u.colour, "Green");
}

TEST(FieldEntryRun, WholeNumbersSayWhyAPointIsRefused) {
  EntryForm t;
  ASSERT_NE(t.form, nullptr);
  // The point stays in the field; Tab and Shift-Tab are refused with the
  // same message; typed full with an 'e', the field is not left either.
  EXPECT_EQ(t.run(EntryForm::kCount, {{'1', '.', '5', k::kTab}, {k::kShiftTab, '1', 'e'}}), 0);
  EXPECT_EQ(t.shown(EntryForm::kCount), "1.51e");
  EXPECT_EQ(t.fs.current_form(), nullptr);
  EXPECT_EQ(t.messages, (std::vector<std::string>{kMsgWholeNumber, kMsgWholeNumber, kMsgWholeNumber}));
  EXPECT_EQ(t.term.bell_count(), 4) << "the point, Tab, Shift-Tab and the refused advance after the 'e'";
  EXPECT_EQ(t.count, 0);
}

TEST(FieldEntryRun, FldGetAnswersZeroForTextThatFailsTheChecks) {
  EntryForm t;
  ASSERT_NE(t.form, nullptr);
  std::vector<int> results;
  std::int32_t date = -1;
  std::int16_t i16 = 7;
  t.fs._cpfitbl(
      k::kF1,
      [&] {
        results.push_back(t.fs.fld_get(&date, EntryForm::kDate, t.form));
        results.push_back(t.fs.fld_get(&i16, EntryForm::kSigned16, t.form));
        return 1;
      },
      t.fs.key_table());
  // 02/30/2024 is refused and stays; then -101 in the signed 16-bit field,
  // outside its range, is refused and stays.
  t.run(EntryForm::kDate, {"02302024", {k::kF1}, {k::kF5, k::kEnd}, "-101", {k::kTab, k::kF1}});
  EXPECT_EQ(results, (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(date, 0) << "written by the second call only";
  EXPECT_EQ(i16, 0) << "written by the first call only";
}

// One field of each kind that an entry can surprise in, each on its own
// row, then a plain field to leave to. F1 reads a field with fld_get as
// the program would.
class TypedForm : public testing::HeadlessForm {
 public:
  enum : int { kI8, kU8, kDay, kI16, kI32, kU16, kFloat, kCell, kColour, kAfter };

  TypedForm() {
    Form* f = screen_form();
    if (!f) return;
    fs.sfm_opt(kFormConfirmExit | kFormEndAfterLast | kFormReleaseFields, 0, f);
    const testing::FieldSpec fields[] = {
        {"9999", kFieldTypeSignedByte, &i8},    {"999", kFieldTypeUnsignedByte, &u8},
        {"99", kFieldTypeUnsignedByte, &day},   {"999999", kFieldTypeSigned16, &i16},
        {"99999999999", kFieldTypeLong, &i32},  {"99999", kFieldTypeUnsigned16, &u16},
        {"###@###", kFieldTypeFloat, &f32},     {"###@#", kFieldTypeDouble, &cell},
        {"XXXXXXXX", kFieldTypeString, colour}, {"XXXX", kFieldTypeString, after},
    };
    if (!testing::define_fields(fs, f, fields, 2, 20)) return;
    fs.sf_opt(kFieldRightEntry, 1, f->field(kCell));  // as the worksheet's cells
    if (!fs.sf_rng(1, 31, f->field(kDay)) ||
        !fs.sf_lst({"Red", "Orange", "Yellow", "Green", "Blue", "Violet", "Bluebell"}, f->field(kColour)))
      return;
    form = f;
  }

  // fld_get of the field, written as its value; "refused" when it gives 0.
  std::string got(int n) {
    std::int8_t a = 0;
    std::uint8_t b = 0;
    std::int16_t c = 0;
    std::int32_t d = 0;
    std::uint16_t e = 0;
    float g = 0;
    double h = 0;
    char text[9] = "";
    switch (n) {
      case kI8:
        return fs.fld_get(&a, n, form) ? std::to_string(a) : "refused";
      case kU8:
      case kDay:
        return fs.fld_get(&b, n, form) ? std::to_string(b) : "refused";
      case kI16:
        return fs.fld_get(&c, n, form) ? std::to_string(c) : "refused";
      case kI32:
        return fs.fld_get(&d, n, form) ? std::to_string(d) : "refused";
      case kU16:
        return fs.fld_get(&e, n, form) ? std::to_string(e) : "refused";
      case kFloat:
        return fs.fld_get(&g, n, form) ? number(g) : "refused";
      case kCell:
        return fs.fld_get(&h, n, form) ? number(h) : "refused";
      case kColour:
        return fs.fld_get(text, n, form) ? std::string(text) : "refused";
      default:
        return "?";
    }
  }
  // The bound variable of the field, written as got() writes it.
  std::string bound(int n) const {
    switch (n) {
      case kI8:
        return std::to_string(i8);
      case kU8:
        return std::to_string(u8);
      case kDay:
        return std::to_string(day);
      case kI16:
        return std::to_string(i16);
      case kI32:
        return std::to_string(i32);
      case kU16:
        return std::to_string(u16);
      case kFloat:
        return number(f32);
      case kCell:
        return number(cell);
      case kColour:
        return colour;
      default:
        return "?";
    }
  }
  static std::string number(double v) {
    char out[32];
    std::snprintf(out, sizeof out, "%g", v);
    return out;
  }

  std::int8_t i8 = -5;
  std::uint8_t u8 = 200, day = 15;
  std::int16_t i16 = -12345;
  std::int32_t i32 = -123456;
  std::uint16_t u16 = 7;
  float f32 = 2.5f;
  double cell = 1.0;
  char colour[9] = "Blue";
  char after[5] = "";
};

// Entries typed key by key into a field, then Tab: what the field shows,
// the message that Tab meets (none: the field was left), the bells, what
// fld_get reads, and what the bound variable holds once F10 has been
// pressed (a refused entry keeps F10 from ending the run: nothing stored).
TEST(FieldEntryRun, EachEntryReadsAsItIsShownOrSaysWhy) {
  const char* const kWhole = kMsgWholeNumber;
  const struct {
    const char* what;
    int field;
    testing::Keys keys;
    OptionWord extra_options;  // set on the field before the run
    const char* shown;         // after Tab
    const char* message;       // kPasses: left
    int bells;                 // up to Tab
    const char* got;           // fld_get after Tab
    const char* stored;        // after F10
  } cases[] = {
      // Whole numbers keep a point, a comma or an exponent where it shows.
      {"1.5 in a signed byte", TypedForm::kI8, "1.5", 0, "1.5 ", kWhole, 2, "refused", "-5"},
      {".5 in a signed byte", TypedForm::kI8, ".5", 0, ".5  ", kWhole, 2, "refused", "-5"},
      {"1e2 in an unsigned 16-bit", TypedForm::kU16, "1e2", 0, "1e2  ", kWhole, 2, "refused", "7"},
      {"1E2 in a long", TypedForm::kI32, "1E2", 0, "1E2        ", kWhole, 2, "refused", "-123456"},
      {"2.55: typed full, the last 5 refused", TypedForm::kU8, "2.55", 0, "2.5", kWhole, 5, "refused", "200"},
      {"3,1 in a day", TypedForm::kDay, "3,1", 0, "3,", kWhole, 4, "refused", "15"},
      {"1.5 mended with Backspace",
       TypedForm::kI8,
       {'1', '.', '5', k::kBackspace, k::kBackspace, '5'},
       0,
       "  15",
       kPasses,
       1,
       "15",
       "15"},
      // A comma is the decimal point wherever a point is taken.
      {"1,5 in a cell", TypedForm::kCell, "1,5", 0, "  1.5", kPasses, 0, "1.5", "1.5"},
      {"1,5 in a float", TypedForm::kFloat, "1,5", 0, "  1.500", kPasses, 0, "1.5", "1.5"},
      {"1,2,3 in a cell", TypedForm::kCell, "1,2,3", 0, "1.2.3", kMsgMultiplePoints, 2, "refused", "1"},
      {"other keys still ring", TypedForm::kCell, "1;5", 0, " 15.0", kPasses, 1, "15", "15"},
      // Choices match as people type them, stored as the list spells them.
      {"a blank before Red", TypedForm::kColour, " Red", 0, "Red     ", kPasses, 0, "Red", "Red"},
      {"red typed over Blue", TypedForm::kColour, "red", 0, "Red     ", kPasses, 0, "Red", "Red"},
      {"RED", TypedForm::kColour, "RED", 0, "Red     ", kPasses, 0, "Red", "Red"},
      {"Gr starts Green only", TypedForm::kColour, "gr", 0, "Green   ", kPasses, 0, "Green", "Green"},
      {"blue is a choice itself", TypedForm::kColour, "blue", 0, "Blue    ", kPasses, 0, "Blue", "Blue"},
      {"Blu starts two", TypedForm::kColour, "Blu", 0, "Blu     ", kMsgSeveralChoices, 1, "refused", "Blue"},
      {"Pink", TypedForm::kColour, "Pink", 0, "Pink    ", kMsgNotAChoice, 1, "refused", "Blue"},
      {"a ninth letter never types over the eighth", TypedForm::kColour, "Yellowish", 0, "Yellowis",
       kMsgNotAChoice, 4, "refused", "Blue"},
      {"Backspace after the refused letter",
       TypedForm::kColour,
       {'Y', 'e', 'l', 'l', 'o', 'w', 'i', 's', 'h', k::kBackspace, k::kBackspace},
       0,
       "Yellow  ",
       kPasses,
       3,
       "Yellow",
       "Yellow"},
      {"a blank choice", TypedForm::kColour, k::kF5, 0, "        ", kPasses, 0, "", ""},
      // Every bound named, below as above.
      {"128 in a signed byte", TypedForm::kI8, "128", 0, "128 ", "Entry must be between -128 and 127", 1,
       "refused", "-5"},
      {"-129 in a signed byte", TypedForm::kI8, "-129", 0, "-129", "Entry must be between -128 and 127", 2,
       "refused", "-5"},
      {"-32769", TypedForm::kI16, "-32769", 0, "-32769", "Entry must be between -32768 and 32767", 2,
       "refused", "-12345"},
      {"-2147483649", TypedForm::kI32, "-2147483649", 0, "-2147483649",
       "Entry must be between -2147483648 and 2147483647", 2, "refused", "-123456"},
      {"-999 in a float", TypedForm::kFloat, "-999", 0, "-999   ",
       "Entry must be between -99.999 and 999.999", 1, "refused", "2.5"},
      {"1E5 in a float", TypedForm::kFloat, "1E5", 0, "1E5    ", "Entry must be between -99.999 and 999.999",
       1, "refused", "2.5"},
      {"256 in an unsigned byte", TypedForm::kU8, "256", 0, "256", "Entry must be between 0 and 255", 2,
       "refused", "200"},
      {"-1 in a day", TypedForm::kDay, "-1", 0, "-1", "Entry must be between 1 and 31", 2, "refused", "15"},
      {"-1 in an unsigned byte", TypedForm::kU8, "-1", 0, "-1 ", kMsgNotNegative, 1, "refused", "200"},
      {"a cell keeps its own message", TypedForm::kCell, "12345", 0, "12345", kMsgValueTooLarge, 2, "refused",
       "1"},
      // A blank passes a range, unless an entry is required.
      {"a blank day", TypedForm::kDay, k::kF5, 0, "  ", kPasses, 0, "0", "0"},
      {"a blank required day", TypedForm::kDay, k::kF5, kFieldRequired, "  ", kMsgEntryRequired, 1, "refused",
       "15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypedForm t;
    ASSERT_NE(t.form, nullptr);
    t.fs.sf_opt(c.extra_options, 1, t.form->field(c.field));
    std::string shown, got, at_tab, at_f10;
    bool left = false;
    int bells = -1;
    t.term.set_key_hook([&](HeadlessTerminal&, int key) {
      if (key == k::kF1) at_tab = t.message();
      if (key == k::kCtrlEnd) at_f10 = t.message();
    });
    t.fs._cpfitbl(
        k::kF1,
        [&] {
          shown = t.form->field(c.field)->text;
          left = t.fs.current_field() != c.field;
          bells = t.term.bell_count();
          got = t.got(c.field);
          return 1;
        },
        t.fs.key_table());
    const int code = t.run_keys({c.keys, k::kTab, k::kF1, k::kF10, k::kCtrlEnd}, c.field);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(at_tab, c.message ? c.message : "");
    EXPECT_EQ(left, c.message == kPasses);
    EXPECT_EQ(bells, c.bells);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(code, c.message ? 0 : 7);
    EXPECT_EQ(at_f10, c.message ? c.message : "") << "F10 meets the same refusal";
    EXPECT_EQ(t.bound(c.field), c.stored);
  }
}

// fld_get while the cursor is still in the field reads what leaving it
// would show: a choice as the list spells it.
TEST(FieldEntryRun, FldGetReadsAChoiceAsTheListSpellsIt) {
  const struct {
    const char* typed;
    const char* got;
  } cases[] = {{"gr", "Green"}, {" violet ", "Violet"}, {"Blu", "refused"}, {"", "Blue"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TypedForm t;
    ASSERT_NE(t.form, nullptr);
    std::string got;
    t.fs._cpfitbl(
        k::kF1,
        [&] {
          got = t.got(TypedForm::kColour);
          return 1;
        },
        t.fs.key_table());
    t.run_keys({c.typed, k::kF1}, TypedForm::kColour);
    EXPECT_EQ(got, c.got);
  }
}

// A blank day is stored as 0, which its range leaves out: it is shown
// blank again, and passes again, so the next run ends with F10 untouched.
TEST(FieldEntryRun, AStoredBlankComesBackBlank) {
  TypedForm t;
  ASSERT_NE(t.form, nullptr);
  t.day = 0;
  EXPECT_EQ(t.run_keys({k::kF10}, TypedForm::kI8), 7);
  EXPECT_EQ(t.form->field(TypedForm::kDay)->text, "  ");
  EXPECT_EQ(t.term.bell_count(), 0);
  t.u8 = 0;
  EXPECT_EQ(t.run_keys({k::kF10}, TypedForm::kI8), 7);
  EXPECT_EQ(t.form->field(TypedForm::kU8)->text, "  0") << "no range: 0 is shown";
}

// The box of choices opens on the choice typed, follows letters typed in
// it, and goes to the first and the last choice with Home and End.
TEST(FieldEntryRun, ChoiceBoxOpensOnTheTypedChoiceAndTypesAhead) {
  const struct {
    const char* what;
    testing::Keys keys;  // ending with Enter in the box
    const char* shown;
    int bells;
  } cases[] = {
      {"opens on the field's choice", {k::kF2, k::kEnter}, "Blue    ", 0},
      {"opens on the choice typed", {'g', 'r', k::kF2, k::kEnter}, "Green   ", 0},
      {"opens on the first choice a prefix starts",
       {'B', 'l', 'u', 'e', 'b', k::kF2, k::kEnter},
       "Bluebell",
       0},
      {"type-ahead", {k::kF2, 'v', k::kEnter}, "Violet  ", 0},
      {"type-ahead over several letters", {k::kF2, 'b', 'l', 'u', 'e', 'b', k::kEnter}, "Bluebell", 0},
      {"a letter no choice has rings", {k::kF2, 'x', k::kEnter}, "Blue    ", 1},
      {"Backspace takes back a letter", {k::kF2, 'g', 'x', k::kBackspace, k::kEnter}, "Green   ", 1},
      {"a move starts the letters again", {k::kF2, 'o', k::kDown, 'r', k::kEnter}, "Red     ", 0},
      {"End takes the last", {k::kF2, k::kEnd, k::kEnter}, "Bluebell", 0},
      {"End again stays there", {k::kF2, k::kEnd, k::kEnd, k::kEnter}, "Bluebell", 0},
      {"Home takes the first", {k::kF2, k::kHome, k::kEnter}, "Red     ", 0},
      {"Home after type-ahead", {k::kF2, 'v', k::kHome, k::kEnter}, "Red     ", 0},
      {"Down past the last rings", {k::kF2, k::kEnd, k::kDown, k::kEnter}, "Bluebell", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypedForm t;
    ASSERT_NE(t.form, nullptr);
    t.run_keys({c.keys, k::kF10}, TypedForm::kColour);
    EXPECT_EQ(t.form->field(TypedForm::kColour)->text, c.shown);
    EXPECT_EQ(t.term.bell_count(), c.bells);
    EXPECT_EQ(t.bound(TypedForm::kColour), std::string(c.shown).substr(0, std::string(c.shown).find(' ')));
  }
}

TEST(FieldEntry, RangeAndListCallsRefuseWhatCannotHold) {
  HeadlessTerminal term;
  FormServices fs(term);
  ASSERT_TRUE(fs.init_forms());
  Form* form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
  char text[6] = "";
  std::uint8_t u8 = 0;
  std::int32_t date = 0;
  double d = 0;
  Field* s = fs.fld_def(0, 0, nullptr, 0, "XXXXX", kFieldTypeString, text, form);
  Field* b = fs.fld_def(1, 0, nullptr, 0, "999", kFieldTypeUnsignedByte, &u8, form);
  Field* dt = fs.fld_def(2, 0, nullptr, 0, "99/99/9999", kFieldTypeDate, &date, form);
  Field* n = fs.fld_def(3, 0, nullptr, 0, "###@#", kFieldTypeDouble, &d, form);
  ASSERT_TRUE(s && b && dt && n);
  EXPECT_EQ(fs.sf_rng(1, 2, s), 0) << "strings take no range";
  EXPECT_EQ(fs.sf_rng(5, 1, b), 0) << "min above max";
  EXPECT_EQ(fs.sf_rng(-1, 10, b), 0) << "outside the type";
  EXPECT_EQ(fs.sf_rng(0.5, 10, b), 0) << "not whole";
  EXPECT_EQ(fs.sf_rng(20240230, 20241231, dt), 0) << "not a date";
  EXPECT_EQ(fs.sf_rng(0, std::numeric_limits<double>::infinity(), n), 0) << "not finite";
  EXPECT_EQ(fs.sf_rng(-9.5, 9.5, n), 1);
  EXPECT_EQ(n->range->message, "Entry must be between -9.5 and 9.5");
  EXPECT_EQ(fs.sf_lst({"abcdef"}, s), 0) << "longer than the field";
  EXPECT_EQ(fs.sf_lst({"  "}, s), 0) << "blank";
  EXPECT_EQ(fs.sf_lst({"1"}, b), 0) << "strings only";
  EXPECT_EQ(fs.sf_lst({"ab", "cd"}, s), 1);
  EXPECT_EQ(fs.sf_lst({}, s), 1);
  EXPECT_TRUE(s->choices.empty());
}

// A bound value that its picture cannot show is drawn as a row of '*'
// and the run goes on.
TEST(FieldEntryRun, ABoundValueThatDoesNotFitShowsStars) {
  HeadlessTerminal term;
  FormServices fs(term);
  ASSERT_TRUE(fs.init_forms());
  fs.set_wn(fs.base_window());
  Form* form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
  fs.sfm_opt(kFormConfirmExit, 0, form);
  std::int8_t small = -5;
  std::int32_t bad_date = 20230229;
  double d = 2.0;
  ASSERT_NE(fs.fld_def(0, 0, nullptr, 0, "9", kFieldTypeSignedByte, &small, form), nullptr);
  ASSERT_NE(fs.fld_def(1, 0, nullptr, 0, "99/99/9999", kFieldTypeDate, &bad_date, form), nullptr);
  ASSERT_NE(fs.fld_def(2, 0, nullptr, 0, "###@#", kFieldTypeDouble, &d, form), nullptr);
  term.add_keys({k::kTab, k::kTab, '3', k::kF10});
  EXPECT_EQ(fs.fm_proc(0, form), 7);
  EXPECT_EQ(small, -5);
  EXPECT_EQ(bad_date, 20230229);
  EXPECT_EQ(d, 3.0);
  HeadlessTerminal again;
  FormServices fs2(again);
  ASSERT_TRUE(fs2.init_forms());
  Form* f2 = fs2.fm_def(0, 0, 24, 80, 0, Border::None);
  ASSERT_NE(fs2.fld_def(0, 0, nullptr, 0, "9", kFieldTypeSignedByte, &small, f2), nullptr);
  ASSERT_NE(fs2.fld_def(1, 0, nullptr, 0, "99/99/9999", kFieldTypeDate, &bad_date, f2), nullptr);
  EXPECT_EQ(fs2.fm_proc(0, f2), 0) << "no keys";
  fs2.display().present();
  EXPECT_EQ(again.row_cp437(0, 0, 1), "*");
  EXPECT_EQ(again.row_cp437(1, 0, 10), "**/**/****");
}

}  // namespace
}  // namespace racelog::forms
