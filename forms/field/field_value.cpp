/*
 * Runs a field's operations by looking up its type's row and switching on the kind to reach the
 * text, number, integer or date routines. Numeric and date values travel as a double between those
 * routines and the bound variable, whose width is chosen by storage alone. Storing converts the
 * text completely before the variable is touched. No state is kept between calls, and the caller
 * must pass the type the variable was bound with, because the untyped pointer is cast on the
 * strength of that number.
 */
#include "forms/field/field_value.h"

#include <cstdint>

#include "forms/field/date_value.h"
#include "forms/field/field_type.h"
#include "forms/field/integer_value.h"
#include "forms/field/number_value.h"
#include "forms/field/picture.h"
#include "forms/field/string_value.h"

namespace racelog::forms {

namespace {

// Meant for integer kinds only: the other rows hold 0 and 0, a range to which integer_from_text
// would hold every entry, giving 0.
IntegerRange range_of(const FieldTypeInfo& info) { return {info.min, info.max}; }

// The bound variable of a numeric field as a double: exact for every
// storage but Text.
double read_number(ValueStorage storage, const void* var) {
  switch (storage) {
    case ValueStorage::Int8:
      return *static_cast<const std::int8_t*>(var);
    case ValueStorage::UInt8:
      return *static_cast<const std::uint8_t*>(var);
    case ValueStorage::Int16:
      return *static_cast<const std::int16_t*>(var);
    case ValueStorage::UInt16:
      return *static_cast<const std::uint16_t*>(var);
    case ValueStorage::UInt32:
      return *static_cast<const std::uint32_t*>(var);
    case ValueStorage::Int32:
      return *static_cast<const std::int32_t*>(var);
    case ValueStorage::Float32:
      return *static_cast<const float*>(var);
    case ValueStorage::Float64:
      return *static_cast<const double*>(var);
    // display_value comes here for text fields too, and ignores the 0.0 it gets.
    case ValueStorage::None:
    case ValueStorage::Text:
      break;
  }
  return 0.0;
}

// Writes a value that the variable holds exactly (converted for it).
void write_number(ValueStorage storage, double value, void* var) {
  // Converting a double outside an integer type's range is undefined in C++, so the value must
  // already lie in it. convert_for_store sees to this for integers through integer_from_text:
  // "300" for an unsigned byte arrives as 255.
  switch (storage) {
    case ValueStorage::Int8:
      *static_cast<std::int8_t*>(var) = static_cast<std::int8_t>(value);
      break;
    case ValueStorage::UInt8:
      *static_cast<std::uint8_t*>(var) = static_cast<std::uint8_t>(value);
      break;
    case ValueStorage::Int16:
      *static_cast<std::int16_t*>(var) = static_cast<std::int16_t>(value);
      break;
    case ValueStorage::UInt16:
      *static_cast<std::uint16_t*>(var) = static_cast<std::uint16_t>(value);
      break;
    case ValueStorage::UInt32:
      *static_cast<std::uint32_t*>(var) = static_cast<std::uint32_t>(value);
      break;
    case ValueStorage::Int32:
      *static_cast<std::int32_t*>(var) = static_cast<std::int32_t>(value);
      break;
    // The value was rounded to float when the text was read, so widening it to double and
    // narrowing it here changes nothing.
    case ValueStorage::Float32:
      *static_cast<float*>(var) = static_cast<float>(value);
      break;
    case ValueStorage::Float64:
      *static_cast<double*>(var) = value;
      break;
    case ValueStorage::None:
    case ValueStorage::Text:
      break;
  }
}

}  // namespace

std::optional<std::string> display_value(int type, const void* var, const Picture& picture,
                                         OptionWord options) {
  const FieldTypeInfo* info = field_type_info(type);
  if (var == nullptr || info == nullptr) return std::nullopt;
  const double number = read_number(info->storage, var);
  switch (info->kind) {
    case ValueKind::Text:
      return string_display(read_bound_string(static_cast<const char*>(var), picture.size()), picture,
                            options);
    case ValueKind::Double:
      return number_display(number, picture, options);
    case ValueKind::Float:
      return float_display(static_cast<float>(number), picture, options);
    case ValueKind::Integer:
      return integer_display(static_cast<std::int64_t>(number), picture, options);
    case ValueKind::Date:
      // The date types share one kind and one storage; only the type number tells their orders
      // apart.
      return date_display(static_cast<std::int32_t>(number), date_order_of(type));
  }
  return std::nullopt;
}

bool store_value(int type, std::string_view text, void* var, const Picture& picture, OptionWord options) {
  return write_stored(type, convert_for_store(type, text, picture, options), var, picture.size());
}

StoredValue convert_for_store(int type, std::string_view text, const Picture& picture, OptionWord options) {
  StoredValue value;
  const FieldTypeInfo* info = field_type_info(type);
  // An unknown type gives 0.0 and an empty text, which write_stored then refuses to write.
  if (info == nullptr) return value;
  switch (info->kind) {
    case ValueKind::Text:
      value.text = string_from_text(text, picture, options);
      break;
    case ValueKind::Double:
      value.number = number_from_text(text);
      // Text too large for a double, such as "1E999", becomes infinity, which number_display later
      // answers with nullopt.
      break;
    case ValueKind::Float:
      value.number = float_from_text(text);
      break;
    case ValueKind::Integer:
      value.number = static_cast<double>(integer_from_text(text, range_of(*info)));
      break;
    case ValueKind::Date:
      value.number = date_from_text(text, date_order_of(type));
      break;
  }
  return value;
}

bool write_stored(int type, const StoredValue& value, void* var, std::size_t width) {
  const FieldTypeInfo* info = field_type_info(type);
  if (var == nullptr || info == nullptr) return false;
  // The value must have been converted for this same type, since only one of its two members is
  // filled.
  if (info->kind == ValueKind::Text) {
    write_bound_string(value.text, static_cast<char*>(var), width);
  } else {
    write_number(info->storage, value.number, var);
  }
  return true;
}

const char* check_entry(int type, std::string_view text, const Picture& picture, OptionWord options) {
  const bool blank = blank_entry(text, picture.text());
  if ((options & kFieldRequired) && blank) return kMsgEntryRequired;
  // Only the last character is tested, so an entry "AB " fails while " AB" passes. A blank entry
  // is left to kFieldRequired, and the empty test guards back().
  if ((options & kFieldMustFill) && !blank && !text.empty() && text.back() == ' ') return kMsgMustFill;
  const FieldTypeInfo* info = field_type_info(type);
  if (info == nullptr) return nullptr;
  switch (info->kind) {
    case ValueKind::Text:
      return nullptr;
    case ValueKind::Double:
      // Unlike the float and integer checks, this one does not call check_number_digits: a lone
      // "-" passes and is stored as 0.
      return check_number_entry(text, picture, options);
    case ValueKind::Float:
      return check_float_entry(text, picture, options);
    case ValueKind::Integer:
      // For an unsigned byte "300" fails with kMsgValueTooLarge and "-5" with kMsgNotNegative, so
      // an entry that passes is not altered when integer_from_text holds it to the range.
      return check_integer_entry(text, picture, options, range_of(*info));
    case ValueKind::Date:
      return check_date_entry(text, date_order_of(type));
  }
  return nullptr;
}

bool rewrites_on_leaving(OptionWord options) {
  return (options & kFieldPurePicture) && !(options & kFieldHasLiterals) &&
         (options & (kFieldFitAndRewrite | kFieldLeftJustify));
}

std::optional<std::string> rewrite_entry(int type, std::string_view text, const Picture& picture,
                                         OptionWord options) {
  const FieldTypeInfo* info = field_type_info(type);
  if (info == nullptr) return std::nullopt;
  switch (info->kind) {
    case ValueKind::Text:
      return string_display(string_from_text(text, picture, options), picture, options);
    case ValueKind::Double:
      return rewrite_number(text, picture, options);
    case ValueKind::Float:
      return rewrite_float(text, picture, options);
    case ValueKind::Integer:
      // An entry that has not been checked is pulled into the range first: "300" in an unsigned
      // byte is shown as 255, not reported.
      return rewrite_integer(text, picture, options, range_of(*info));
    case ValueKind::Date:
      // Reading and showing must use the same order, or day and month could change places.
      return date_display(date_from_text(text, date_order_of(type)), date_order_of(type));
  }
  return std::nullopt;
}

}  // namespace racelog::forms
