// A form run on the headless terminal with one field of each further field
// type: typing into each, the checks that refuse, leaving with F10 and
// the bound variables afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "forms/field/date_value.h"
#include "forms/field/integer_value.h"
#include "forms/field/number_value.h"
#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "forms/screen/key_codes.h"
#include "forms/terminal/headless_terminal.h"
#include "support/sample_form.h"

namespace racelog::forms {
namespace {

using testing::Keys;
namespace k = key;

enum FieldNumber { kSignedByte, kUnsignedByte, kUnsigned16, kLong, kUnsigned32, kFloat, kDate };
constexpr int kFirstRow = 2;
constexpr int kFieldCol = 20;

class TypesForm : public testing::HeadlessForm {
 public:
  TypesForm() {
    Form* f = screen_form();
    if (!f) return;
    fs.sfm_opt(testing::kFormOptionsOn, 1, f);
    fs.sfm_opt(testing::kFormOptionsOff, 0, f);
    const testing::FieldSpec fields[] = {
        {"9999", kFieldTypeSignedByte, &i8},        {"999", kFieldTypeUnsignedByte, &u8},
        {"99999", kFieldTypeUnsigned16, &u16},      {"99999999999", kFieldTypeLong, &i32},
        {"9999999999", kFieldTypeUnsigned32, &u32}, {"######@###", kFieldTypeFloat, &f32},
        {"99/99/9999", kFieldTypeDate, &date},
    };
    if (!testing::define_fields(fs, f, fields, kFirstRow, kFieldCol)) return;
    for (int n = 0; n < f->field_count(); ++n) f->field(n)->exit_fn = [this] { return record_exit(); };
    // The signed byte is a right-entry field, as the worksheet's cells are.
    fs.sf_opt(kFieldRightEntry, 1, f->field(kSignedByte));
    collect_messages();  // as they stood when the next key came
    form = f;
  }

  int run(const std::vector<Keys>& keys, int start = 0) { return run_keys(keys, start); }

  // What the exit functions read with fld_get, in the field's own type.
  int record_exit() {
    Form* cf = fs.current_form();
    const int n = fs.current_field();
    std::int8_t a = 0;
    std::uint8_t b = 0;
    std::uint16_t c = 0;
    std::int32_t d = 0;
    std::uint32_t e = 0;
    float g = 0;
    int ok = 0;
    long long value = 0;
    switch (n) {
      case kSignedByte:
        ok = fs.fld_get(&a, n, cf);
        value = a;
        break;
      case kUnsignedByte:
        ok = fs.fld_get(&b, n, cf);
        value = b;
        break;
      case kUnsigned16:
        ok = fs.fld_get(&c, n, cf);
        value = c;
        break;
      case kLong:
      case kDate:
        ok = fs.fld_get(&d, n, cf);
        value = d;
        break;
      case kUnsigned32:
        ok = fs.fld_get(&e, n, cf);
        value = e;
        break;
      case kFloat:
        ok = fs.fld_get(&g, n, cf);
        value = static_cast<long long>(g * 1000);
        break;
      default:
        break;
    }
    exits.push_back(std::to_string(n) + "=" + (ok ? std::to_string(value) : "refused"));
    return 1;
  }

  std::int8_t i8 = -5;
  std::uint8_t u8 = 200;
  std::uint16_t u16 = 1;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  float f32 = 2.5f;
  std::int32_t date = 20240229;

  std::vector<std::string> exits;
};

TEST(FieldTypesRun, TypingIntoEachTypeAndLeavingWithF10) {
  TypesForm t;
  ASSERT_NE(t.form, nullptr);
  const int code = t.run({
      // Right entry: the first key clears, digits come in from the right;
      // typed full, the field is left by itself, and one past the limit stays.
      "-129",
      k::kBackspace,
      "8",
      // One past the unsigned byte's limit, then the limit.
      "256",
      k::kF5,
      "255",
      // No negative numbers in an unsigned field.
      "- 1",
      k::kTab,
      k::kF5,
      "65535",
      "1 2",
      k::kTab,
      k::kF5,
      "-2147483648",
      "4294967295",
      // A float beyond its range, then one that is rewritten.
      "1E39",
      k::kTab,
      k::kF5,
      "0.1",
      k::kTab,
      // Not a real date, then one; the last field is left and entered again.
      "02292023",
      k::kF5,
      "12312023",
      k::kF10,
  });
  EXPECT_EQ(code, 7);
  // Each limit named: a type's, and what the float's picture shows.
  EXPECT_EQ(t.messages,
            (std::vector<std::string>{"Entry must be between -128 and 127", "Entry must be between 0 and 255",
                                      kMsgNotNegative, kMsgEmbeddedBlanks,
                                      "Entry must be between -99999.992 and 999999.938", kMsgInvalidDate}));
  EXPECT_EQ(t.term.bell_count(), 6);
  EXPECT_EQ(t.exits, (std::vector<std::string>{"0=-128", "1=255", "2=65535", "3=-2147483648", "4=4294967295",
                                               "5=100", "6=20231231", "6=20231231"}));

  EXPECT_EQ(t.i8, -128);
  EXPECT_EQ(t.u8, 255);
  EXPECT_EQ(t.u16, 65535);
  EXPECT_EQ(t.i32, -2147483647 - 1);
  EXPECT_EQ(t.u32, 4294967295u);
  EXPECT_EQ(t.f32, 0.1f);
  EXPECT_EQ(t.date, 20231231);
}

TEST(FieldTypesRun, ShownAndRewrittenInDisplayForm) {
  TypesForm t;
  ASSERT_NE(t.form, nullptr);
  // Each field typed and left (the date typed full), then the run stops
  // with the keys.
  EXPECT_EQ(t.run({"7", k::kTab, "7", k::kTab, "+7", k::kTab, "-7", k::kTab, "7", k::kTab, ".5", k::kTab,
                   " 7 42024"}),
            0);
  t.fs.display().present();
  EXPECT_EQ(t.shown(kSignedByte), "   7");
  EXPECT_EQ(t.shown(kUnsignedByte), "  7");
  EXPECT_EQ(t.shown(kUnsigned16), "    7");
  EXPECT_EQ(t.shown(kLong), "         -7");
  EXPECT_EQ(t.shown(kUnsigned32), "         7");
  EXPECT_EQ(t.shown(kFloat), "     0.500");
  EXPECT_EQ(t.shown(kDate), "07/04/2024") << "a date is shown again with two-digit parts when left";
  // Nothing was stored: the run did not end with F10.
  EXPECT_EQ(t.i8, -5);
  EXPECT_EQ(t.date, 20240229);
}

TEST(FieldTypesRun, EscStoresNothing) {
  TypesForm t;
  ASSERT_NE(t.form, nullptr);
  EXPECT_EQ(t.run({"12", k::kTab, "12", k::kTab, "12", k::kTab, "12", k::kTab, "12", k::kTab, "12", k::kTab,
                   "01012001", k::kEsc}),
            6);
  EXPECT_EQ(t.i8, -5);
  EXPECT_EQ(t.u8, 200);
  EXPECT_EQ(t.u16, 1);
  EXPECT_EQ(t.i32, 0);
  EXPECT_EQ(t.u32, 0u);
  EXPECT_EQ(t.f32, 2.5f);
  EXPECT_EQ(t.date, 20240229);
}

TEST(FieldTypesRun, UpdateAndGetTakeOnlyTheFieldsOwnType) {
  TypesForm t;
  ASSERT_NE(t.form, nullptr);
  std::vector<int> results;
  t.fs._cpfitbl(
      k::kF1,
      [&] {
        Form* form = t.fs.current_form();
        const std::int32_t leap_day_2023 = 20230229, new_year = 20250101;
        const std::uint8_t small = 42;
        const std::int8_t wrong = 1;
        const double as_double = 1.0;
        const float big = 1e30f, half = 0.5f;
        std::uint32_t got = 0;
        results = {t.fs.fld_upd(&leap_day_2023, kDate, form),  // not a date: the field keeps its text
                   t.fs.fld_upd(&new_year, kDate, form),      t.fs.fld_upd(&small, kUnsignedByte, form),
                   t.fs.fld_upd(&wrong, kUnsignedByte, form), t.fs.fld_upd(&as_double, kFloat, form),
                   t.fs.fld_upd(&big, kFloat, form),  // too wide for the field
                   t.fs.fld_upd(&half, kFloat, form),         t.fs.fld_get(&got, kLong, form),
                   t.fs.fld_get(&got, kUnsigned32, form)};
        return 1;
      },
      t.fs.key_table());
  EXPECT_EQ(t.run({k::kF1, k::kF10}), 7);
  EXPECT_EQ(results, (std::vector<int>{0, 1, 1, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(t.shown(kDate), "01/01/2025");
  EXPECT_EQ(t.shown(kUnsignedByte), " 42");
  EXPECT_EQ(t.shown(kFloat), "     0.500");
  // Written by the program, stored at F10 like typed entries.
  EXPECT_EQ(t.date, 20250101);
  EXPECT_EQ(t.u8, 42);
  EXPECT_EQ(t.f32, 0.5f);
}

}  // namespace
}  // namespace racelog::forms
