/*
 * Maps a field type number to a constant row telling how the type's value is kept, pictured and
 * checked. The integer rows take their limits from the C++ type through one template, while the
 * text, floating-point and date rows carry 0 for both. A lookup returns a pointer into the static
 * table, so it stays valid for the whole run and must not be freed.
 */
#include "forms/field/field_type.h"

#include <limits>

namespace racelog::forms {

namespace {

// T gives only the limits and storage only the tag; nothing here compares them, so both must name
// the same variable type. With std::int8_t the row holds -128 to 127.
template <typename T>
constexpr FieldTypeInfo integer_type(int type, ValueStorage storage) {
  return {type,
          ValueKind::Integer,
          storage,
          PictureRule::Digits,
          kFieldDefaultNumber,
          std::numeric_limits<T>::min(),
          std::numeric_limits<T>::max()};
}

constexpr FieldTypeInfo kFieldTypes[] = {
    {kFieldTypeString, ValueKind::Text, ValueStorage::Text, PictureRule::Text, kFieldDefaultString, 0, 0},
    integer_type<std::int8_t>(kFieldTypeSignedByte, ValueStorage::Int8),
    integer_type<std::uint8_t>(kFieldTypeUnsignedByte, ValueStorage::UInt8),
    integer_type<std::int16_t>(kFieldTypeSigned16, ValueStorage::Int16),
    integer_type<std::uint16_t>(kFieldTypeUnsigned16, ValueStorage::UInt16),
    integer_type<std::int32_t>(kFieldTypeLong, ValueStorage::Int32),
    integer_type<std::uint32_t>(kFieldTypeUnsigned32, ValueStorage::UInt32),
    {kFieldTypeFloat, ValueKind::Float, ValueStorage::Float32, PictureRule::Number, kFieldDefaultNumber, 0,
     0},
    {kFieldTypeDouble, ValueKind::Double, ValueStorage::Float64, PictureRule::Number, kFieldDefaultDouble, 0,
     0},
    {kFieldTypeDate, ValueKind::Date, ValueStorage::Int32, PictureRule::Date, kFieldDefaultDate, 0, 0},
    {kFieldTypeDateDmy, ValueKind::Date, ValueStorage::Int32, PictureRule::Date, kFieldDefaultDate, 0, 0},
    {kFieldTypeDateIso, ValueKind::Date, ValueStorage::Int32, PictureRule::Date, kFieldDefaultDate, 0, 0},
};

// The bound variables have exactly the sizes their types name.
static_assert(sizeof(std::int8_t) == 1 && sizeof(std::uint8_t) == 1);
static_assert(sizeof(std::int16_t) == 2 && sizeof(std::uint16_t) == 2);
static_assert(sizeof(std::int32_t) == 4 && sizeof(std::uint32_t) == 4);
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);

}  // namespace

const FieldTypeInfo* field_type_info(int type) {
  // The first match wins, so a type number may stand in the table only once.
  for (const FieldTypeInfo& info : kFieldTypes) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

}  // namespace racelog::forms
