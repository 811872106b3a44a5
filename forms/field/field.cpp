/*
 * Finds the input positions of a field, builds the text it shows and checks what was typed. The
 * position walks all rest on input_at, which also refuses positions outside the picture.
 * Conversion and display by type are left to the value functions; check_field puts their results
 * together with the field's own range and choices and returns the first message that applies.
 */
#include "forms/field/field.h"

#include <cstdint>
#include <cstdio>

#include "forms/field/date_value.h"
#include "forms/field/field_value.h"
#include "forms/field/number_value.h"
#include "forms/field/picture.h"
#include "forms/field/string_value.h"

namespace racelog::forms {

namespace {

bool input_at(const Field& f, int p) {
  return p >= 0 && p < f.width() && is_picture_symbol(f.picture[static_cast<std::size_t>(p)]);
}

// A bound as the field shows values, without the blanks around it.
std::string bound_as_shown(const Field& f, double value) {
  const ValueKind kind = f.kind();
  std::optional<std::string> shown;
  if (kind == ValueKind::Date) {
    shown = date_display(static_cast<std::int32_t>(value), date_order_of(f.type));
  } else if (kind == ValueKind::Integer) {
    shown = std::to_string(static_cast<long long>(value));
  } else if (kind == ValueKind::Float) {
    // Narrowed to float first, so the bound appears with the precision of a float value.
    shown = float_display(static_cast<float>(value), f.picture, 0);
  } else {
    shown = number_display(value, f.picture, 0);
  }
  // A bound without a display form, such as a date number that is no real date, falls through to
  // plain %g.
  if (shown) return std::string(trim_blanks(*shown));
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

ValueKind Field::kind() const {
  const FieldTypeInfo* info = field_type_info(type);
  return info ? info->kind : ValueKind::Text;
}

int Field::first_input() const {
  for (int p = 0; p < width(); ++p) {
    if (input_at(*this, p)) return p;
  }
  return -1;
}

int Field::last_input() const {
  for (int p = width() - 1; p >= 0; --p) {
    if (input_at(*this, p)) return p;
  }
  return -1;
}

int Field::next_input(int p) const {
  // Steps before testing, so p itself is never returned and -1 starts at the first position.
  for (++p; p < width(); ++p) {
    if (input_at(*this, p)) return p;
  }
  return -1;
}

int Field::prev_input(int p) const {
  for (--p; p >= 0; --p) {
    if (input_at(*this, p)) return p;
  }
  return -1;
}

std::optional<std::string> bound_text(const Field& f) {
  if (f.options & kFieldStartsBlank) return blank_picture(f.picture.text());
  std::optional<std::string> text = display_value(f.type, f.var, f.picture, f.options);
  // Text of another length would break the rule that text and picture match position by position.
  if (text && static_cast<int>(text->size()) != f.width()) return std::nullopt;
  return text;
}

std::string overflow_text(const Field& f) {
  std::string text(f.picture.text());
  for (int p = f.first_input(); p >= 0; p = f.next_input(p)) text[static_cast<std::size_t>(p)] = '*';
  return text;
}

std::string range_message(const Field& f, double min, double max) {
  return "Entry must be between " + bound_as_shown(f, min) + " and " + bound_as_shown(f, max);
}

const char* check_field(const Field& f) {
  if (const char* message = check_entry(f.type, f.text, f.picture, f.options)) return message;
  const FieldTypeInfo* info = field_type_info(f.type);
  if (!info) return nullptr;
  const bool number = info->kind != ValueKind::Text && info->kind != ValueKind::Date;
  // Tested before the range, so that stars are not converted to a number; text fields may hold a
  // '*'.
  if (number && f.text.find('*') != std::string::npos) return kMsgValueTooLarge;
  if (f.range) {
    const double value = convert_for_store(f.type, f.text, f.picture, f.options).number;
    // Without this exception a blank date, being 0, would fall below a minimum such as 20240101.
    const bool blank_date = info->kind == ValueKind::Date && value == 0;
    // The pointer refers to the field's own string and lasts only while that range message is
    // unchanged.
    if (!blank_date && (value < f.range->min || value > f.range->max)) return f.range->message.c_str();
  }
  if (!f.choices.empty()) {
    const std::string entry = string_from_text(f.text, f.picture, f.options);
    // A view into entry, which must therefore outlive the comparison.
    const std::string_view typed = trim_blanks(entry);
    if (!typed.empty()) {
      bool listed = false;
      for (const std::string& choice : f.choices) listed = listed || trim_blanks(choice) == typed;
      if (!listed) return kMsgNotAChoice;
    }
  }
  return nullptr;
}

}  // namespace racelog::forms
