// Defining forms, fields and texts: what is refused, the option words that
// result, templates, and finding fields by name and number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "forms/terminal/headless_terminal.h"
#include "support/sample_form.h"

namespace racelog::forms {
namespace {

// Gives each test a fresh borderless 24 x 80 form at the screen's origin, so valid rows are 0 to
// 23 and valid columns 0 to 79. Fields are bound to the fixture's own value and buffer, which
// tests share freely because most look only at the definition and not at stored data.
class FormDef : public ::testing::Test {
 protected:
  // The forms are initialised before the first fm_def. A fatal failure here keeps the test body
  // from running with a null form.
  void SetUp() override {
    ASSERT_TRUE(fs.init_forms());
    form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
    ASSERT_NE(form, nullptr);
  }
  // fld_def takes the prompt's column and then the field's own; without a prompt both are given
  // the same column.
  Field* number(int row, int col, std::string_view picture) {
    return fs.fld_def(row, col, nullptr, col, picture, kFieldTypeDouble, &value, form);
  }
  Field* text(int row, int col, std::string_view picture) {
    return fs.fld_def(row, col, nullptr, col, picture, kFieldTypeString, buffer, form);
  }

  // The order of these two matters: fs is built on term, so term must be constructed first and
  // destroyed last.
  HeadlessTerminal term;
  FormServices fs{term};
  Form* form = nullptr;
  double value = 0;
  // Room for a full 80-column row and its NUL.
  char buffer[81] = {};
};

// A double's picture needs digit positions and at most one decimal point: ".." has no digit and
// "#@#.#" has both an @ and a dot. A string's picture needs at least one position to type in,
// which "--" lacks.
TEST_F(FormDef, PicturesThatDoNotSuitTheTypeAreRefused) {
  const struct {
    const char* picture;
    int type;
    bool accepted;
  } cases[] = {
      {"###@#", kFieldTypeDouble, true},
      {"XXXXX", kFieldTypeDouble, false},
      {"#@#.#", kFieldTypeDouble, false},
      {"..", kFieldTypeDouble, false},
      {"", kFieldTypeDouble, false},
      {"99/99", kFieldTypeString, true},
      {"--", kFieldTypeString, false},
      {"", kFieldTypeString, false},
      {"XXX", 4, false},
  };
  // Doubles get the double variable and the other types the buffer, so a refused double or string
  // row is down to its picture and not to a mismatched variable.
  for (const auto& c : cases) {
    Field* f = c.type == kFieldTypeDouble ? number(1, 0, c.picture)
                                          : fs.fld_def(1, 0, nullptr, 0, c.picture, c.type, buffer, form);
    EXPECT_EQ(f != nullptr, c.accepted) << c.picture << " type " << c.type;
  }
}

TEST_F(FormDef, FieldsMustStayInsideTheWindowAndMatchTheirVariable) {
  // Five positions from column 75 end at column 79, the last one; starting at 76 they would need
  // column 80.
  EXPECT_NE(number(23, 75, "#####"), nullptr);
  EXPECT_EQ(number(23, 76, "#####"), nullptr);
  EXPECT_EQ(number(24, 0, "#"), nullptr);
  EXPECT_EQ(number(-1, 0, "#"), nullptr);
  EXPECT_EQ(number(0, -1, "#"), nullptr);
  // Position and picture are valid from here on, leaving the variable or the missing form as the
  // reason for refusal.
  EXPECT_EQ(fs.fld_def(0, 0, nullptr, 0, "XX", kFieldTypeString, &value, form), nullptr)
      << "double for a string";
  EXPECT_EQ(fs.fld_def(0, 0, nullptr, 0, "##", kFieldTypeDouble, buffer, form), nullptr)
      << "buffer for a double";
  EXPECT_EQ(fs.fld_def(0, 0, nullptr, 0, "##", kFieldTypeDouble, nullptr, form), nullptr);
  EXPECT_EQ(fs.fld_def(0, 0, nullptr, 0, "##", kFieldTypeDouble, &value, nullptr), nullptr);

  // A bordered window: one row and two columns lost on each side.
  Form* boxed = fs.fm_def(5, 10, 10, 30, 0, Border::Double);
  ASSERT_NE(boxed, nullptr);
  // Positions count from the inside of the border. The 10 x 30 window leaves 8 rows and 26
  // columns, so five positions from column 21 just fit (21 + 5 = 26), column 22 is one too far,
  // and row 8 is past the last row, 7.
  EXPECT_NE(fs.fld_def(7, 21, nullptr, 21, "#####", kFieldTypeDouble, &value, boxed), nullptr);
  EXPECT_EQ(fs.fld_def(7, 22, nullptr, 22, "#####", kFieldTypeDouble, &value, boxed), nullptr);
  EXPECT_EQ(fs.fld_def(8, 0, nullptr, 0, "#", kFieldTypeDouble, &value, boxed), nullptr);
  EXPECT_EQ(fs.fm_def(0, 0, 26, 80, 0, Border::None), nullptr);
}

// A new field's option word is its type's defaults plus bits worked out from the picture. The dot
// in "##.##" is a literal while the @ in "###@#" is not. "9#" and "XA" lose the pure bit, yet
// "X!X" keeps it. Strings add no defaults, so "XA" ends up with 0.
TEST_F(FormDef, NewFieldsStartWithTheirTypeOptionsAndThePictureBits) {
  const struct {
    const char* picture;
    int type;
    OptionWord options;
  } cases[] = {
      {"###@#", kFieldTypeDouble, kFieldDefaultDouble | kFieldPurePicture},
      {"##.##", kFieldTypeDouble, kFieldDefaultDouble | kFieldPurePicture | kFieldHasLiterals},
      {"9#", kFieldTypeDouble, kFieldDefaultDouble},
      {"XXXXXXXXXXXXXXXXXXXX", kFieldTypeString, kFieldPurePicture},
      {"99/99", kFieldTypeString, kFieldPurePicture | kFieldHasLiterals},
      {"X!X", kFieldTypeString, kFieldPurePicture},
      {"XA", kFieldTypeString, 0},
  };
  for (const auto& c : cases) {
    Field* f = c.type == kFieldTypeDouble ? number(2, 0, c.picture) : text(2, 0, c.picture);
    ASSERT_NE(f, nullptr) << c.picture;
    EXPECT_EQ(f->options, c.options) << c.picture;
    // Nothing here sets the attributes, so 8 and 9 are what a plain definition gives.
    EXPECT_EQ(f->normal_attr, 8);
    EXPECT_EQ(f->current_attr, 9);
  }
}

// The variable's C++ type must match the field type exactly, signedness included: a long field
// takes an int32 but not a uint32. Dates are bound to an int32 too.
TEST_F(FormDef, FurtherTypesStartWithTheirOptionsAndTakeOnlyTheirVariable) {
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  float f32 = 0;
  // Zero can stand for refusal because every accepted row carries at least the pure picture bit.
  const struct {
    const char* picture;
    int type;
    BoundVariable var;
    OptionWord options;  // 0: refused
  } cases[] = {
      {"9999", kFieldTypeSignedByte, &i8, kFieldDefaultNumber | kFieldPurePicture},
      {"999", kFieldTypeUnsignedByte, &u8, kFieldDefaultNumber | kFieldPurePicture},
      {"99999", kFieldTypeUnsigned16, &u16, kFieldDefaultNumber | kFieldPurePicture},
      {"99999999999", kFieldTypeLong, &i32, kFieldDefaultNumber | kFieldPurePicture},
      {"9999999999", kFieldTypeUnsigned32, &u32, kFieldDefaultNumber | kFieldPurePicture},
      {"###@#", kFieldTypeFloat, &f32, kFieldDefaultNumber | kFieldPurePicture},
      {"##.##", kFieldTypeFloat, &f32, kFieldDefaultNumber | kFieldPurePicture | kFieldHasLiterals},
      {"99/99/9999", kFieldTypeDate, &i32, kFieldDefaultDate | kFieldPurePicture | kFieldHasLiterals},
      // A variable of another size or kind is refused.
      {"999", kFieldTypeUnsignedByte, &i8, 0},
      {"999", kFieldTypeSignedByte, &u8, 0},
      {"99999", kFieldTypeUnsigned16, &i32, 0},
      {"99999", kFieldTypeLong, &u32, 0},
      {"99999", kFieldTypeUnsigned32, &i32, 0},
      {"###@#", kFieldTypeFloat, &value, 0},
      {"###@#", kFieldTypeDouble, &f32, 0},
      {"99/99/9999", kFieldTypeDate, &u32, 0},
      {"99/99/9999", kFieldTypeDate, buffer, 0},
      {"999", kFieldTypeLong, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " type " + std::to_string(c.type));
    // Each accepted row adds another field at the same place, so this relies on fld_def not
    // refusing fields that overlap.
    Field* f = fs.fld_def(2, 0, nullptr, 0, c.picture, c.type, c.var, form);
    if (c.options == 0) {
      EXPECT_EQ(f, nullptr);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->options, c.options);
    }
  }
}

// A field made from a template takes over its name, attributes, functions and options, but the
// picture bits are worked out afresh. The changed and validated bits set on the template do not
// reach the new field either.
TEST_F(FormDef, TemplateGivesEverythingButThePictureBits) {
  Field* templ = text(3, 0, "99/99");
  ASSERT_NE(templ, nullptr);
  templ->name = "date";
  templ->normal_attr = 37;
  templ->current_attr = 41;
  int exits = 0, entries = 0;
  // Both functions count into locals of this test, so they may be called only while its body runs.
  templ->exit_fn = [&] { return ++exits; };
  templ->entry_fn = [&] { return ++entries; };
  fs.sf_opt(kFieldProtected | kFieldRequired | kFieldChanged | kFieldValidated, 1, templ);

  // The template's "99/99" has a literal and "XXX" has none, so a copied kFieldHasLiterals would
  // show up in the options below.
  Field* f = fs.fld_tdef(templ, 4, 0, nullptr, 0, "XXX", kFieldTypeString, buffer, form);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name, "date");
  EXPECT_EQ(f->normal_attr, 37);
  EXPECT_EQ(f->current_attr, 41);
  EXPECT_EQ(f->options, kFieldProtected | kFieldRequired | kFieldPurePicture)
      << "picture bits from its own picture";
  // Called through the new field, each raises its own counter once, giving the sum of 2.
  f->exit_fn();
  f->entry_fn();
  EXPECT_EQ(exits + entries, 2);
  EXPECT_EQ(fs.fld_tdef(nullptr, 4, 0, nullptr, 0, "XXX", kFieldTypeString, buffer, form), nullptr);
}

// The middle argument chooses between setting (1) and clearing (0) the mask's bits; bits outside
// the mask stay as they were.
TEST_F(FormDef, OptionMasksSetAndClear) {
  Field* f = number(0, 0, "###@#");
  fs.sf_opt(0x0821, 1, f);
  fs.sf_opt(0xA3DA, 0, f);
  // 0x0821 was set, and 0x0004 is in neither mask, so it survives from the definition: 0x0821 +
  // 0x0004 = 0x0825.
  EXPECT_EQ(f->options, 0x0825);
  fs.sfm_opt(0x01C0, 1, form);
  fs.sfm_opt(0x0620, 0, form);
  EXPECT_EQ(form->options, 0x01C0);
}

// The words are spelt out as numbers on purpose of comparison: the tests that use the named
// constants would still pass if a constant's bit were moved, and this one would not.
TEST(FormDefWorksheet, ResultingOptionWords) {
  testing::SampleForm f;
  ASSERT_NE(f.form, nullptr);
  EXPECT_EQ(f.form->options, 0x01C0);
  EXPECT_EQ(f.form->field(testing::SampleForm::name_field(1))->options, 0x0004);
  EXPECT_EQ(f.form->field(testing::SampleForm::weight_field(1))->options, 0x0825);
  EXPECT_EQ(f.form->field(testing::SampleForm::rating_field(1, 2))->options, 0x0825);
  EXPECT_EQ(f.form->field(testing::SampleForm::total_field(2))->options, 0x0204);
}

// Fields are numbered from 0 in the order they were defined, so the list of names fixes the
// numbers: the unnamed field is 2 and "n10" is 4.
TEST_F(FormDef, FieldsAreFoundByNameAndNumber) {
  for (const char* name : {"n00", "n01", "", "n100", "n10"}) {
    // The count is read before the field is added, which puts the five fields at columns 0, 10,
    // 20, 30 and 40.
    Field* f = number(5, 10 * form->field_count(), "#####");
    ASSERT_NE(f, nullptr);
    f->name = name;
  }
  EXPECT_EQ(fs.f_namnum("n00", form), 0);
  EXPECT_EQ(fs.f_namnum("n100", form), 3);
  EXPECT_EQ(fs.f_namnum("n10", form), 4);
  // The whole name must match; "n1" is only the start of "n10" and "n100".
  EXPECT_EQ(fs.f_namnum("n1", form), -1);
  EXPECT_EQ(fs.f_namnum("", form), -1) << "an unnamed field is not found by the empty name";
  EXPECT_STREQ(fs.f_numnam(1, form), "n01");
  // A null answer covers both an unnamed field and a number out of range: 5 is one past the last
  // field.
  EXPECT_EQ(fs.f_numnam(2, form), nullptr);
  EXPECT_EQ(fs.f_numnam(5, form), nullptr);
  EXPECT_EQ(fs.f_numnam(-1, form), nullptr);
}

// Callers keep the pointer ftxt_def returns, so adding texts must not move those already in the
// form. Storage that relocates its elements as it grows would break this.
TEST_F(FormDef, TextsStayInsideTheWindowAndKeepTheirAddress) {
  const FormText* first = fs.ftxt_def(0, 0, std::string(80, '='), 38, form);
  ASSERT_NE(first, nullptr);
  // Twenty-three further texts give the form's storage reason to grow before the first pointer is
  // read again.
  for (int r = 1; r < 24; ++r) ASSERT_NE(fs.ftxt_def(r, 0, "row", 41, form), nullptr);
  EXPECT_EQ(first->text, std::string(80, '='));
  // Eighty characters fit only from column 0; from column 1 the last would fall on column 80.
  EXPECT_EQ(fs.ftxt_def(0, 1, std::string(80, '='), 38, form), nullptr);
  EXPECT_EQ(fs.ftxt_def(24, 0, "x", 38, form), nullptr);
}

TEST_F(FormDef, PromptIsShownBeforeItsField) {
  Field* f = fs.fld_def(3, 2, "Weight:", 10, "###@#", kFieldTypeDouble, &value, form);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->col, 10);
  // The key is queued before the form runs, because the run reads its keys from this terminal. Esc
  // ends the first run with 6, and the second finds the queue empty and returns 0.
  term.add_key(key::kEsc);
  EXPECT_EQ(fs.fm_proc(0, form), 6);
  EXPECT_EQ(fs.fm_proc(0, form), 0);  // no more keys
  // The prompt fills columns 2 to 8, column 9 stays blank, and the field's five positions from
  // column 10 show the zero value as "  0.0", 15 characters in all.
  EXPECT_EQ(term.row_cp437(3, 0, 15), "  Weight:   0.0");
}

}  // namespace
}  // namespace racelog::forms
