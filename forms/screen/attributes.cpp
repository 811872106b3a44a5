#include "forms/screen/attributes.h"

namespace racelog::forms {

uint8_t display_attribute(int logical, bool monochrome) {
  if (logical < 0 || logical >= kLogicalAttributeCount) logical = 0;
  const AttributeEntry& e = kLogicalAttributes[logical];
  return monochrome ? e.monochrome : e.colour;
}

}  // namespace racelog::forms
