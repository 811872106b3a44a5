// The form services' table of field types: for each type number (see
// options.h) how its value is kept, which pictures suit it and the options
// a new field of the type starts with.
#pragma once

#include <cstdint>
#include <type_traits>

#include "forms/field/options.h"

namespace racelog::forms {

// What the bound variable of a field is, in memory.
enum class ValueStorage : std::uint8_t {
  None,
  Text,
  Int8,
  UInt8,
  Int16,
  UInt16,
  UInt32,
  Int32,
  Float32,
  Float64
};

// How the value is shown, read back and checked.
enum class ValueKind : std::uint8_t {
  Text,     // string_value.h
  Double,   // number_value.h
  Float,    // number_value.h
  Integer,  // integer_value.h
  Date,     // date_value.h
};

// Which pictures suit the type (picture_suits_type).
enum class PictureRule : std::uint8_t {
  Text,    // at least one picture symbol
  Number,  // '#', '9', '@', '.' and 'E' as for doubles
  Digits,  // '9' only: digits, blanks and signs are all an integer needs
  Date,    // exactly the picture of the type's date order (date_value.h)
};

struct FieldTypeInfo {
  int type;
  ValueKind kind;
  ValueStorage storage;
  PictureRule picture;
  OptionWord default_options;
  // Integer types: the exact range of the bound variable.
  std::int64_t min;
  std::int64_t max;
};

// The type's entry, or nullptr for a number that is no field type.
const FieldTypeInfo* field_type_info(int type);

// The storage that a variable of C++ type T gives a field.
template <typename T>
constexpr ValueStorage storage_of() {
  if constexpr (std::is_same_v<T, char>)
    return ValueStorage::Text;
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return ValueStorage::Int8;
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return ValueStorage::UInt8;
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return ValueStorage::Int16;
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return ValueStorage::UInt16;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return ValueStorage::UInt32;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return ValueStorage::Int32;
  else if constexpr (std::is_same_v<T, float>)
    return ValueStorage::Float32;
  else if constexpr (std::is_same_v<T, double>)
    return ValueStorage::Float64;
  else
    static_assert(!std::is_same_v<T, T>, "no field type is bound to a variable of this type");
}

}  // namespace racelog::forms
