/*
 * Checks display_attribute, which turns a logical attribute number and a monochrome flag into an
 * attribute byte: exact values for chosen entries, defaults that differ, the values allowed in
 * monochrome, and numbers outside the table.
 */
#include "forms/screen/attributes.h"

#include <gtest/gtest.h>

namespace racelog::forms {
namespace {

TEST(LogicalAttributes, EntriesTheProgramUses) {
  struct Case {
    int logical;
    uint8_t mono, colour;
  } cases[] = {
      {0, 0x07, 0x07},  {1, 0x07, 0x17},  {6, 0x70, 0x04},  {9, 0x70, 0x30},
      {37, 0x0F, 0x0B}, {38, 0x0F, 0x0C}, {41, 0x0F, 0x0F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_attribute(c.logical, true), c.mono) << c.logical;
    EXPECT_EQ(display_attribute(c.logical, false), c.colour) << c.logical;
  }
}

TEST(LogicalAttributes, DefaultFieldAttributesStandOutFromNormalText) {
  for (bool mono : {true, false}) {
    EXPECT_NE(display_attribute(8, mono), display_attribute(0, mono));
    EXPECT_NE(display_attribute(9, mono), display_attribute(8, mono));
  }
}

TEST(LogicalAttributes, MonochromeColumnUsesOnlyTheAdaptersAttributes) {
  for (int i = 0; i < kLogicalAttributeCount; ++i) {
    uint8_t m = display_attribute(i, true);
    // The cast to int makes the stream print a hex number; a uint8_t would come out as a
    // character.
    EXPECT_TRUE(m == kMonoNormal || m == kMonoBright || m == kMonoReverse || m == kMonoUnderline)
        << "entry " << i << " is 0x" << std::hex << int(m);
  }
}

TEST(LogicalAttributes, IndexOutsideTheTableIsNormalText) {
  // kLogicalAttributeCount is itself the first index past the end, so both edges are tried.
  for (int i : {-1, kLogicalAttributeCount, 1000}) {
    EXPECT_EQ(display_attribute(i, false), 0x07);
    EXPECT_EQ(display_attribute(i, true), 0x07);
  }
}

}  // namespace
}  // namespace racelog::forms
