/*
 * Works out what a field shows and whether its entry may stand. bound_text gives the text for the
 * bound variable, and overflow_text the stars for a value that does not fit. check_field tests the
 * entry by its type first, then for leftover stars, range and choices, and returns the message for
 * the first failure. match_choice also serves settled_choice_text and choice_to_open_on, so they
 * agree with the check on what an entry names. The functions only read the field; storing a result
 * is left to the caller.
 */
#include "forms/field/field.h"

#include <cstdint>
#include <cstdio>

#include "forms/field/date_value.h"
#include "forms/field/field_value.h"
#include "forms/field/integer_value.h"
#include "forms/field/number_value.h"
#include "forms/field/picture.h"
#include "forms/field/string_value.h"

namespace racelog::forms {

namespace {

bool input_at(const Field& f, int p) {
  // The bounds are tested before the cast, which would turn -1 into a huge index.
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
    // Options are passed as 0 here and for doubles, so the field's own option bits do not shape
    // the bound in the message.
    shown = float_display(static_cast<float>(value), f.picture, 0);
  } else {
    shown = number_display(value, f.picture, 0);
  }
  if (shown) return std::string(trim_blanks(*shown));
  char text[32];
  // Reached when the picture cannot show the bound; the message then still names a number.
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
  // Steps before it tests, so p itself is never returned and next_input(-1) finds the same
  // position as first_input().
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

bool blank_stands_for_zero(const Field& f) {
  const ValueKind kind = f.kind();
  const bool number = kind == ValueKind::Integer || kind == ValueKind::Float || kind == ValueKind::Double;
  // A range of 1 to 31 leaves out 0 and gives true; -5 to 5 holds it and gives false, as does a
  // field without a range. Dates need no such rule, since date_display already shows 0 as blank.
  return number && f.range && (f.range->min > 0 || f.range->max < 0);
}

std::optional<std::string> bound_text(const Field& f) {
  if (f.options & kFieldStartsBlank) return blank_picture(f.picture.text());
  std::optional<std::string> text = display_value(f.type, f.var, f.picture, f.options);
  // Text of another length would break the rule that text and picture have equal size, so it
  // counts as a value that does not fit.
  if (text && static_cast<int>(text->size()) != f.width()) return std::nullopt;
  // The shown text is converted back and compared, not the variable, so a small value whose text
  // reads as 0 is blanked as well.
  if (text && blank_stands_for_zero(f) &&
      convert_for_store(f.type, *text, f.picture, f.options).number == 0) {
    return blank_picture(f.picture.text());
  }
  return text;
}

std::string overflow_text(const Field& f) {
  std::string text(f.picture.text());
  // Only input positions are overwritten, so the picture's literals stay; next_input ends the loop
  // with -1.
  for (int p = f.first_input(); p >= 0; p = f.next_input(p)) text[static_cast<std::size_t>(p)] = '*';
  return text;
}

std::string range_message(const Field& f, double min, double max) {
  return "Entry must be between " + bound_as_shown(f, min) + " and " + bound_as_shown(f, max);
}

std::string type_bounds_message(const Field& f) {
  const FieldTypeInfo* info = field_type_info(f.type);
  if (!info) return {};
  if (info->kind == ValueKind::Integer) {
    return range_message(f, static_cast<double>(info->min), static_cast<double>(info->max));
  }
  if (info->kind == ValueKind::Float) {
    if (const std::optional<NumberBounds> b = float_bounds(f.picture))
      return range_message(f, b->min, b->max);
  }
  // An empty result makes outside_message keep the message it was given.
  return {};
}

namespace {

// Folds A to Z only, whatever the locale; other bytes must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string typed_entry(const Field& f) { return string_from_text(f.text, f.picture, f.options); }

// An entry that its type refuses for its size: named by the field's range,
// or by the type's limits.
const char* outside_message(const Field& f, const char* message) {
  const ValueKind kind = f.kind();
  if (kind != ValueKind::Integer && kind != ValueKind::Float) return message;
  // By text: each translation unit may hold its own copy of a message.
  const std::string_view said = message;
  const bool beyond = said == kMsgValueTooLarge || (said == kMsgNotNegative && f.range);
  if (!beyond) return message;
  // The pointer leads into the field's own string, so it is good only while the field lives and
  // that message is unchanged. The same holds for bounds_message and for the range message
  // check_field returns.
  if (f.range) return f.range->message.c_str();
  return f.bounds_message.empty() ? message : f.bounds_message.c_str();
}

}  // namespace

bool choice_starts_with(std::string_view choice, std::string_view typed) {
  const std::string_view c = trim_blanks(choice);
  // The length test keeps a longer entry from matching a shorter choice. An empty typed matches
  // every choice.
  return c.size() >= typed.size() && same_letters(c.substr(0, typed.size()), typed);
}

ChoiceMatch match_choice(const Field& f) {
  const std::string entry = typed_entry(f);
  const std::string_view typed = trim_blanks(entry);
  if (typed.empty()) return {ChoiceMatch::Kind::Blank, 0};
  // The whole list is searched for a full match before any prefix counts: with the choices AB and
  // ABC, the entry ab names AB although it starts both.
  for (std::size_t i = 0; i < f.choices.size(); ++i) {
    if (same_letters(trim_blanks(f.choices[i]), typed)) return {ChoiceMatch::Kind::One, i};
  }
  ChoiceMatch match;
  for (std::size_t i = 0; i < f.choices.size(); ++i) {
    if (!choice_starts_with(f.choices[i], typed)) continue;
    // Keeps the index of the first hit, which is where choice_to_open_on opens the list.
    if (match.kind == ChoiceMatch::Kind::One) return {ChoiceMatch::Kind::Several, match.index};
    match = {ChoiceMatch::Kind::One, i};
  }
  return match;
}

std::optional<std::string> settled_choice_text(const Field& f) {
  if (f.choices.empty()) return std::nullopt;
  const ChoiceMatch match = match_choice(f);
  if (match.kind != ChoiceMatch::Kind::One) return std::nullopt;
  return string_display(f.choices[match.index], f.picture, f.options);
}

std::size_t choice_to_open_on(const Field& f) {
  const ChoiceMatch match = match_choice(f);
  if (match.kind == ChoiceMatch::Kind::One || match.kind == ChoiceMatch::Kind::Several) return match.index;
  return 0;
}

const char* check_field(const Field& f) {
  // Comes first so that the range and choice tests see only text that the type accepts.
  if (const char* message = check_entry(f.type, f.text, f.picture, f.options))
    return outside_message(f, message);
  const FieldTypeInfo* info = field_type_info(f.type);
  if (!info) return nullptr;
  const bool number = info->kind != ValueKind::Text && info->kind != ValueKind::Date;
  // Stars are the marks of overflow_text, not a value; stopping here keeps them from being
  // converted to a number below.
  if (number && f.text.find('*') != std::string::npos) return kMsgValueTooLarge;
  const bool blank = blank_entry(f.text, f.picture.text());
  // Leaves before the range test, where a blank would count as 0 and fail a range such as 1 to 31.
  if (blank) return nullptr;
  if (info->kind == ValueKind::Float) {
    // What the field cannot show once rewritten (an exponent, or rounding
    // up past the picture) is outside it as well.
    const std::optional<std::string> shown = rewrite_float(f.text, f.picture, f.options);
    if (!shown || static_cast<int>(shown->size()) != f.width()) return outside_message(f, kMsgValueTooLarge);
  }
  if (f.range) {
    const double value = convert_for_store(f.type, f.text, f.picture, f.options).number;
    // Both ends are allowed. Dates are compared as yyyymmdd, so 20240705 lies within 20240101 to
    // 20241231.
    if (value < f.range->min || value > f.range->max) return f.range->message.c_str();
  }
  if (!f.choices.empty()) {
    switch (match_choice(f).kind) {
      case ChoiceMatch::Kind::None:
        return kMsgNotAChoice;
      case ChoiceMatch::Kind::Several:
        return kMsgSeveralChoices;
      case ChoiceMatch::Kind::Blank:
      case ChoiceMatch::Kind::One:
        // A prefix of a single choice passes as typed; settled_choice_text supplies the full
        // spelling, and the text is not changed here.
        break;
    }
  }
  return nullptr;
}

}  // namespace racelog::forms
