// A field's picture is read once, when the field is defined; showing,
// typing, checking, rewriting, fld_get, fld_upd, undoing and storing at
// F10 all work from what was read then.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "forms/field/picture.h"
#include "forms/run/form_services.h"
#include "forms/screen/key_codes.h"
#include "forms/terminal/headless_terminal.h"
#include "support/sample_form.h"

namespace racelog::forms {
namespace {

namespace k = key;

TEST(PictureReading, DefiningAFieldReadsItsPictureOnce) {
  HeadlessTerminal term;
  FormServices fs(term);
  ASSERT_TRUE(fs.init_forms());
  Form* form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
  ASSERT_NE(form, nullptr);
  double value = 0;
  char text[21] = {};
  const testing::FieldSpec fields[] = {
      {"###@#", kFieldTypeDouble, &value},
      {"##.##E##", kFieldTypeDouble, &value},
      {"XXXXXXXXXXXXXXXXXXXX", kFieldTypeString, text},
      {"(999) 999-9999", kFieldTypeString, text},
  };
  int row = 0;
  for (const auto& d : fields) {
    SCOPED_TRACE(d.picture);
    const unsigned long before = pictures_read();
    Field* f = fs.fld_def(row++, 0, nullptr, 0, d.picture, d.type, d.var, form);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pictures_read() - before, 1u);
    const unsigned long before_copy = pictures_read();
    ASSERT_NE(fs.fld_tdef(f, row++, 0, nullptr, 0, d.picture, d.type, d.var, form), nullptr);
    EXPECT_EQ(pictures_read() - before_copy, 1u);
  }
  // A refused picture is read once too, and nothing is kept.
  const unsigned long before = pictures_read();
  EXPECT_EQ(fs.fld_def(row, 0, nullptr, 0, "###X", kFieldTypeDouble, &value, form), nullptr);
  EXPECT_EQ(pictures_read() - before, 1u);
}

// The worksheet-like sample form with its exit functions (fld_get) and a
// key function writing a field (fld_upd), then every further field type
// in a second form: a whole run reads no picture.
TEST(PictureReading, AFormRunReadsNoPicture) {
  testing::SampleForm t;
  ASSERT_NE(t.form, nullptr);
  double ten = 10.0;
  t.fs._cpfitbl(
      k::kF1, [&] { return t.fs.fld_upd(&ten, testing::SampleForm::rating_field(0, 1), t.form); },
      t.fs.key_table());
  const unsigned long before = pictures_read();
  EXPECT_EQ(t.run({"7", k::kTab, "12.34", k::kTab, k::kF1, "1E3", k::kTab, k::kF3, k::kHome, "Pace", k::kTab,
                   "2", k::kF5, "3", k::kDown, k::kF10}),
            7);
  EXPECT_EQ(pictures_read() - before, 0u);
  EXPECT_FALSE(t.exits.empty());  // the exit functions did read the fields

  HeadlessTerminal term;
  FormServices fs(term);
  ASSERT_TRUE(fs.init_forms());
  fs.set_wn(fs.base_window());
  Form* form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
  ASSERT_NE(form, nullptr);
  std::int8_t i8 = -5;
  std::uint8_t u8 = 200;
  std::uint16_t u16 = 60000;
  std::int32_t i32 = -7, date = 20240229;
  std::uint32_t u32 = 7;
  float f32 = 1.5f;
  char phone[15] = "5551234567";
  const testing::FieldSpec fields[] = {
      {"9999", kFieldTypeSignedByte, &i8},        {"999", kFieldTypeUnsignedByte, &u8},
      {"99999", kFieldTypeUnsigned16, &u16},      {"99999999999", kFieldTypeLong, &i32},
      {"9999999999", kFieldTypeUnsigned32, &u32}, {"####@##", kFieldTypeFloat, &f32},
      {"99/99/9999", kFieldTypeDate, &date},      {"(999) 999-9999", kFieldTypeString, phone},
  };
  ASSERT_TRUE(testing::define_fields(fs, form, fields, 0, 10));
  fs.sfm_opt(kFormConfirmExit, 0, form);
  for (int key : {int('1'),     int(k::kTab), int('2'), int(k::kTab), int('3'), int(k::kTab), int('-'),
                  int('4'),     int(k::kTab), int('5'), int(k::kTab), int('6'), int('.'),     int('2'),
                  int(k::kTab), int('0'),     int('3'), int(k::kTab), int('1'), int(k::kF3),  int(k::kF10)})
    term.add_key(key);
  const unsigned long before_types = pictures_read();
  EXPECT_EQ(fs.fm_proc(0, form), 7);
  EXPECT_EQ(pictures_read() - before_types, 0u);
  EXPECT_EQ(u16, 3);  // the entries were taken and stored
  EXPECT_FLOAT_EQ(f32, 6.2f);
}

}  // namespace
}  // namespace racelog::forms
