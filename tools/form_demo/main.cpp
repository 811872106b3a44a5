// form-demo: a small worksheet-like form run in the real terminal, to try
// the form run by hand and to drive it from tests.
//
//   form-demo [RESULT_FILE]
//
// Three factor rows (name, weight, three ratings), a row of totals that
// follow the cells, F1 clearing the ratings, and below them one field of
// each further field type. Beside those, field entry: the signed 16-bit
// type, a day of the month with a range, a date in each of the other two
// orders, a date with a range, and a colour with a choice list (F2).
// After the run the exit code and the bound variables are written to
// RESULT_FILE (default: standard output), and those of the field-entry
// fields to RESULT_FILE.entry (default: standard output too).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "forms/terminal/ncurses_terminal.h"

namespace {

using namespace racelog::forms;

constexpr int kFactors = 3;
constexpr int kRunners = 3;
constexpr int kFirstRow = 7;

constexpr int kTotalsRow = 11;

// The option words the form and its fields get on top of their defaults,
// checked against their documented values.
constexpr OptionWord kFormOptionsOn = kFormUpDownByRow | kFormLeftRightLeave | kFormAutoAdvance;
constexpr OptionWord kFormOptionsOff = kFormConfirmExit | kFormReleaseFields | kFormEndAfterLast;
constexpr OptionWord kWeightOptionsOn = kFieldRightEntry | kFieldClearOnFirstKey | kFieldFitAndRewrite;
constexpr OptionWord kWeightOptionsOff = kFieldStartsBlank | kFieldRequired | kFieldMustFill |
                                         kFieldProtected | kFieldStripLiterals | kFieldKeepTrailingBlanks |
                                         kFieldSkipped | kFieldLeftJustify | kFieldNoEffect;
constexpr OptionWord kNameOptionsOff = kWeightOptionsOn | kWeightOptionsOff;
constexpr OptionWord kTotalOptionsOn = kFieldSkipped;
constexpr OptionWord kTotalOptionsOff = kNameOptionsOff & ~kFieldSkipped;
static_assert(kFormOptionsOn == 0x01C0 && kFormOptionsOff == 0x0620);
static_assert(kWeightOptionsOn == 0x0821 && kWeightOptionsOff == 0xA3DA);
static_assert(kNameOptionsOff == 0xABFB);
static_assert(kTotalOptionsOn == 0x0200 && kTotalOptionsOff == 0xA9FB);

struct Demo {
  char names[kFactors][21] = {"Post Position", "Box Preference", "Average Time"};
  double weights[kFactors] = {1.0, 1.0, 1.0};
  double ratings[kFactors][kRunners] = {};
  double totals[kRunners] = {};
  int cell_field[kFactors][kRunners + 1] = {};
  int total_field[kRunners] = {};

  // One field of each further type, below the totals.
  std::int8_t signed_byte = -5;
  std::uint8_t unsigned_byte = 200;
  std::uint16_t unsigned16 = 65535;
  std::int32_t long_value = -123456;
  std::uint32_t unsigned32 = 4000000000u;
  float float_value = 2.5f;
  std::int32_t date = 20240229;  // yyyymmdd

  // Field entry, beside the further types.
  std::int16_t signed16 = -12345;
  std::uint8_t day = 15;
  std::int32_t date_dmy = 20240705, date_iso = 20240705, due = 20240301;
  char colour[9] = "Blue";
};

constexpr int kEntryCol = 42;
constexpr int kEntryFieldCol = 62;

constexpr int kTypesRow = 13;
constexpr int kTypesFieldCol = 20;

std::string cell_name(char kind, int a, int b = -1) {
  char name[16];
  if (b < 0) {
    std::snprintf(name, sizeof name, "%c%d", kind, a);
  } else {
    std::snprintf(name, sizeof name, "%c%d%d", kind, a, b);
  }
  return name;
}

void show_total(FormServices& fs, Form* form, const Demo& d, int runner) {
  double sum = 0;
  for (int r = 0; r < kFactors; ++r) {
    double w = 0, v = 0;
    fs.fld_get(&w, d.cell_field[r][0], form);
    fs.fld_get(&v, d.cell_field[r][runner], form);
    sum += w * v;
  }
  fs.fld_upd(&sum, d.total_field[runner - 1], form);
}

// One row of a column of fields: a prompt, then the field with the
// options its type starts with.
struct FieldRow {
  const char* prompt;
  const char* picture;
  int type;
  BoundVariable var;
};

// Defines the rows one a line from kTypesRow down, the prompts at col and
// the fields at field_col; the fields, or none when one is refused.
std::vector<Field*> define_rows(FormServices& fs, Form* form, std::span<const FieldRow> rows, int col,
                                int field_col) {
  std::vector<Field*> fields;
  int row = kTypesRow;
  for (const FieldRow& r : rows) {
    Field* f = fs.fld_def(row++, col, r.prompt, field_col, r.picture, r.type, r.var, form);
    if (!f) return {};
    f->normal_attr = 41;
    f->current_attr = 9;
    fields.push_back(f);
  }
  return fields;
}

// The further field types.
bool build_type_fields(FormServices& fs, Demo& d, Form* form) {
  const FieldRow rows[] = {
      {"Signed byte", "9999", kFieldTypeSignedByte, &d.signed_byte},
      {"Unsigned byte", "999", kFieldTypeUnsignedByte, &d.unsigned_byte},
      {"Unsigned 16-bit", "99999", kFieldTypeUnsigned16, &d.unsigned16},
      {"Long", "99999999999", kFieldTypeLong, &d.long_value},
      {"Unsigned 32-bit", "9999999999", kFieldTypeUnsigned32, &d.unsigned32},
      // Six digits: every value the picture shows is one a float holds.
      {"Float", "###@###", kFieldTypeFloat, &d.float_value},
      {"Date (mm/dd/yyyy)", "99/99/9999", kFieldTypeDate, &d.date},
  };
  return !define_rows(fs, form, rows, 0, kTypesFieldCol).empty();
}

// The field-entry fields, in the right half beside the further types.
bool build_entry_fields(FormServices& fs, Demo& d, Form* form) {
  const FieldRow rows[] = {
      {"Signed 16-bit", "999999", kFieldTypeSigned16, &d.signed16},
      {"Day (1 to 31)", "99", kFieldTypeUnsignedByte, &d.day},
      {"Date (dd/mm/yyyy)", "99/99/9999", kFieldTypeDateDmy, &d.date_dmy},
      {"Date (yyyy-mm-dd)", "9999-99-99", kFieldTypeDateIso, &d.date_iso},
      {"Due (in 2024)", "99/99/9999", kFieldTypeDate, &d.due},
      {"Colour (F2)", "XXXXXXXX", kFieldTypeString, d.colour},
  };
  const std::vector<Field*> fields = define_rows(fs, form, rows, kEntryCol, kEntryFieldCol);
  return !fields.empty() && fs.sf_rng(1, 31, fields[1]) && fs.sf_rng(20240101, 20241231, fields[4]) &&
         fs.sf_lst({"Red", "Orange", "Yellow", "Green", "Blue", "Violet"}, fields[5]);
}

Form* build(FormServices& fs, Demo& d) {
  Form* form = fs.fm_def(0, 0, 24, 80, 0, Border::None);
  if (!form) return nullptr;
  fs.sfm_opt(kFormOptionsOn, 1, form);
  fs.sfm_opt(kFormOptionsOff, 0, form);

  auto cell_exit = [&fs, &d]() {
    Form* f = fs.current_form();
    const char* name = fs.f_numnam(fs.current_field(), f);
    if (!name) return 1;
    const int column = name[std::strlen(name) - 1] - '0';
    if (column == 0) {
      for (int k = 1; k <= kRunners; ++k) show_total(fs, f, d, k);
    } else {
      show_total(fs, f, d, column);
    }
    return 1;
  };

  for (int r = 0; r < kFactors; ++r) {
    const int row = kFirstRow + r;
    Field* name =
        fs.fld_def(row, 0, nullptr, 0, FormServices::def_pic('X', 20), kFieldTypeString, d.names[r], form);
    if (!name) return nullptr;
    name->normal_attr = 37;
    name->current_attr = 9;
    Field* weight = fs.fld_def(row, 21, nullptr, 21, "###@#", kFieldTypeDouble, &d.weights[r], form);
    if (!weight) return nullptr;
    weight->normal_attr = 41;
    weight->current_attr = 9;
    fs.sf_opt(kWeightOptionsOn, 1, weight);
    fs.sf_opt(kWeightOptionsOff, 0, weight);
    weight->exit_fn = cell_exit;
    weight->name = cell_name('n', r, 0);
    const Field* templ = weight;
    for (int k = 1; k <= kRunners; ++k) {
      const int col = 21 + 6 * k;
      Field* cell =
          fs.fld_tdef(templ, row, col, nullptr, col, "###@#", kFieldTypeDouble, &d.ratings[r][k - 1], form);
      if (!cell) return nullptr;
      if (k == 1) {
        cell->normal_attr = 0;
        cell->current_attr = 41;
      }
      cell->name = cell_name('n', r, k);
      templ = cell;
    }
  }
  for (int k = 1; k <= kRunners; ++k) {
    const int col = 21 + 6 * k;
    Field* total =
        fs.fld_def(kTotalsRow, col, nullptr, col, "###@#", kFieldTypeDouble, &d.totals[k - 1], form);
    if (!total) return nullptr;
    total->normal_attr = 41;
    total->current_attr = 9;
    fs.sf_opt(kTotalOptionsOn, 1, total);
    fs.sf_opt(kTotalOptionsOff, 0, total);
    total->name = cell_name('t', k);
  }
  // Defined before the further types, so that those stay the last fields
  // (End goes to the date, Up walks back over the types).
  if (!build_entry_fields(fs, d, form)) return nullptr;
  if (!build_type_fields(fs, d, form)) return nullptr;

  const std::string rule(80, '\xCD');
  const struct {
    int row, col;
    std::string text;
    int attr;
  } texts[] = {
      {0, 0, "\xC9" + std::string(78, '\xCD') + "\xBB", 38},
      {1, 0, "\xBA ", 38},
      {1, 2, "Form services demonstration", 41},
      {1, 78, " \xBA", 38},
      {2, 0, "\xC8" + std::string(78, '\xCD') + "\xBC", 38},
      {5, 0, "Factors             Weight   1     2     3", 41},
      {6, 0, rule.substr(0, 44), 38},
      {10, 0, rule.substr(0, 44), 38},
      {kTotalsRow, 0, "Totals", 41},
      {kTypesRow - 1, kEntryCol, "Field entry", 41},
      {23, 0, "Tab/arrows move, F1 clears ratings, F10 stores and ends, Esc abandons", 41},
  };
  for (const auto& t : texts) {
    if (!fs.ftxt_def(t.row, t.col, t.text, t.attr, form)) return nullptr;
  }

  for (int r = 0; r < kFactors; ++r) {
    for (int c = 0; c <= kRunners; ++c) {
      d.cell_field[r][c] = fs.f_namnum(cell_name('n', r, c), form);
    }
  }
  for (int k = 1; k <= kRunners; ++k) d.total_field[k - 1] = fs.f_namnum(cell_name('t', k), form);
  return form;
}

void write_results(FILE* out, int code, const Demo& d) {
  std::fprintf(out, "exit=%d\n", code);
  for (int r = 0; r < kFactors; ++r) {
    std::fprintf(out, "row%d name=[%s] weight=%.2f ratings=", r, d.names[r], d.weights[r]);
    for (int k = 0; k < kRunners; ++k) std::fprintf(out, "%s%.2f", k ? "," : "", d.ratings[r][k]);
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "totals=%.2f,%.2f,%.2f\n", d.totals[0], d.totals[1], d.totals[2]);
  std::fprintf(out, "types=%d,%u,%u,%" PRId32 ",%" PRIu32 ",%.9g,%" PRId32 "\n", d.signed_byte,
               d.unsigned_byte, d.unsigned16, d.long_value, d.unsigned32, static_cast<double>(d.float_value),
               d.date);
}

void write_entry_results(FILE* out, const Demo& d) {
  std::fprintf(out, "entry=%d,%u,%" PRId32 ",%" PRId32 ",%" PRId32 ",[%s]\n", d.signed16, d.day, d.date_dmy,
               d.date_iso, d.due, d.colour);
}

}  // namespace

int main(int argc, char** argv) {
  NcursesTerminal terminal;
  if (!terminal.init()) {
    terminal.print_init_error();
    return 1;
  }
  if (terminal.wait_for_room() != NcursesTerminal::Room::Enough) {
    terminal.restore();
    return 0;
  }
  FormServices fs(terminal);
  if (!fs.init_forms()) {
    terminal.restore();
    std::fprintf(stderr, "form-demo: the terminal must show at least 80 x 23 characters\n");
    return 1;
  }
  fs.csr_hide();
  fs.set_wn(fs.base_window());

  Demo demo;
  Form* form = build(fs, demo);
  int code = -1;
  if (form) {
    fs._cpfitbl(-59, nullptr, fs.key_table());
    fs._cpfitbl(
        -59,
        [&] {
          const double zero = 0.0;
          for (int k = 0; k < kRunners; ++k) {
            fs.fld_upd(&zero, demo.total_field[k], form);
            for (int r = 0; r < kFactors; ++r) fs.fld_upd(&zero, demo.cell_field[r][k + 1], form);
          }
          return 1;
        },
        fs.key_table());
    code = fs.fm_proc(2, form);
  }

  fs.unset_wn(fs.base_window());
  fs.csr_show();
  fs.display().present();
  terminal.restore();

  FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  if (!form) std::fprintf(out, "the demonstration form could not be built\n");
  write_results(out, code, demo);
  if (out != stdout) std::fclose(out);
  FILE* entry_out = argc > 1 ? std::fopen((std::string(argv[1]) + ".entry").c_str(), "w") : stdout;
  if (!entry_out) {
    std::perror(argv[1]);
    return 1;
  }
  write_entry_results(entry_out, demo);
  if (entry_out != stdout) std::fclose(entry_out);
  return form ? 0 : 1;
}
