/*
 * Looks up display bytes: logical 37 gives 0x0B in colour and 0x0F in monochrome; 122 falls back
 * to 0x07.
 */
#include "forms/screen/attributes.h"

namespace racelog::forms {

uint8_t display_attribute(int logical, bool monochrome) {
  if (logical < 0 || logical >= kLogicalAttributeCount) logical = 0;
  const AttributeEntry& e = kLogicalAttributes[static_cast<std::size_t>(logical)];  // 0 to the count - 1 here
  return monochrome ? e.monochrome : e.colour;
}

}  // namespace racelog::forms
