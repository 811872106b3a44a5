/*
 * Chooses by field type how a value is shown, checked, stored and rewritten, for doubles and
 * strings. Storing takes two steps, convert_for_store and then write_stored, so text can be
 * converted without touching the variable. Both steps need the same type, since it picks the
 * member of StoredValue that is filled and then read. store_value does not run check_entry.
 */
#include "forms/field_value.h"

#include "forms/number_value.h"
#include "forms/picture.h"
#include "forms/string_value.h"

namespace racelog::forms {

std::optional<std::string> display_value(int type, const void* var, std::string_view picture, OptionWord options) {
  // A null variable, an unhandled type and a number that does not fit all give nullopt, so the
  // caller cannot tell them apart.
  if (var == nullptr) return std::nullopt;
  if (type == kFieldTypeDouble) return number_display(*static_cast<const double*>(var), picture, options);
  if (type == kFieldTypeString) {
    return string_display(read_bound_string(static_cast<const char*>(var), picture.size()), picture, options);
  }
  return std::nullopt;
}

bool store_value(int type, std::string_view text, void* var, std::string_view picture, OptionWord options) {
  // The picture's size serves as the width, so a string variable needs picture.size() + 1 bytes.
  return write_stored(type, convert_for_store(type, text, picture, options), var, picture.size());
}

StoredValue convert_for_store(int type, std::string_view text, std::string_view picture, OptionWord options) {
  StoredValue value;
  if (type == kFieldTypeDouble) value.number = number_from_text(text);
  if (type == kFieldTypeString) value.text = string_from_text(text, picture, options);
  return value;
}

bool write_stored(int type, const StoredValue& value, void* var, std::size_t width) {
  if (var == nullptr) return false;
  if (type == kFieldTypeDouble) {
    *static_cast<double*>(var) = value.number;
    return true;
  }
  if (type == kFieldTypeString) {
    write_bound_string(value.text, static_cast<char*>(var), width);
    return true;
  }
  return false;
}

const char* check_entry(int type, std::string_view text, std::string_view picture, OptionWord options) {
  bool blank = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool literal = i < picture.size() && !is_picture_symbol(picture[i]);
    if (!literal && text[i] != ' ') blank = false;
  }
  if ((options & kFieldRequired) && blank) return kMsgEntryRequired;
  // Only the last position is looked at: under "XXXX" the entry "ab  " is refused and "  cd"
  // passes. A blank entry is left to kFieldRequired.
  if ((options & kFieldMustFill) && !blank && !text.empty() && text.back() == ' ') return kMsgMustFill;
  if (type == kFieldTypeDouble) return check_number_entry(text, picture, options);
  return nullptr;
}

bool rewrites_on_leaving(OptionWord options) {
  // "##@##" can be rewritten, but "##.##" cannot, because its '.' is a literal.
  return (options & kFieldPurePicture) && !(options & kFieldHasLiterals) &&
         (options & (kFieldFitAndRewrite | kFieldLeftJustify));
}

std::optional<std::string> rewrite_entry(int type, std::string_view text, std::string_view picture, OptionWord options) {
  if (type == kFieldTypeDouble) return rewrite_number(text, picture, options);
  // A string goes through its stored form and back: with kFieldFitAndRewrite, "ab  " under "XXXX"
  // becomes "ab" and then "  ab".
  if (type == kFieldTypeString) return string_display(string_from_text(text, picture, options), picture, options);
  return std::nullopt;
}

}  // namespace racelog::forms
