// Option words of fields and forms, and the field types.
//
// Options are 16-bit words; callers set and clear them through masks
// (sf_opt, sfm_opt). Two field bits and one form bit are state that the
// form keeps during a run rather than configuration.
#pragma once

#include <cstdint>

namespace racelog::forms {

using OptionWord = std::uint16_t;

// Field types, and the variable each is bound to.
inline constexpr int kFieldTypeString = 1;        // NUL-terminated text, width + 1 bytes
inline constexpr int kFieldTypeSignedByte = 2;    // std::int8_t, -128 to 127
inline constexpr int kFieldTypeUnsignedByte = 3;  // std::uint8_t, 0 to 255
inline constexpr int kFieldTypeSigned16 = 4;      // std::int16_t, -32768 to 32767
inline constexpr int kFieldTypeUnsigned16 = 5;    // std::uint16_t, 0 to 65535
inline constexpr int kFieldTypeLong = 6;          // std::int32_t, -2147483648 to 2147483647
inline constexpr int kFieldTypeUnsigned32 = 7;    // std::uint32_t, 0 to 4294967295
inline constexpr int kFieldTypeFloat = 8;         // 32-bit IEEE float
inline constexpr int kFieldTypeDouble = 9;        // 64-bit IEEE double
// Dates, in three orders on the screen, all bound to a std::int32_t holding
// the date as the number yyyymmdd (5 July 2024 is 20240705); 0 is the blank
// date. Years 0001 to 9999, Gregorian. Each type has one picture:
//   kFieldTypeDate     "99/99/9999" month/day/year, 07/05/2024
//   kFieldTypeDateDmy  "99/99/9999" day/month/year, 05/07/2024
//   kFieldTypeDateIso  "9999-99-99" year-month-day (ISO 8601), 2024-07-05
// '/', '-' or '.' typed in a date closes the part being typed (1/2/2024
// gives 01/02/2024), and a date is shown again with two-digit parts when
// its field is left (date_value.h).
inline constexpr int kFieldTypeDate = 10;
inline constexpr int kFieldTypeDateDmy = 11;
inline constexpr int kFieldTypeDateIso = 12;

// Field options.
inline constexpr OptionWord kFieldRightEntry = 0x0001;       // calculator-style entry from the right
inline constexpr OptionWord kFieldStartsBlank = 0x0002;      // shows its blank picture; always stored
inline constexpr OptionWord kFieldPurePicture = 0x0004;      // set from the picture
inline constexpr OptionWord kFieldRequired = 0x0008;         // a blank entry is refused
inline constexpr OptionWord kFieldMustFill = 0x0010;         // a non-blank entry must reach the last position
inline constexpr OptionWord kFieldClearOnFirstKey = 0x0020;  // first character typed clears the field
inline constexpr OptionWord kFieldProtected = 0x0040;        // no editing keys
inline constexpr OptionWord kFieldStripLiterals = 0x0080;    // strings: stored value leaves out literals
inline constexpr OptionWord kFieldKeepTrailingBlanks = 0x0100;  // strings: stored value keeps trailing blanks
inline constexpr OptionWord kFieldSkipped = 0x0200;             // the cursor never stops here
inline constexpr OptionWord kFieldChanged = 0x0400;             // state: changed since shown or stored
inline constexpr OptionWord kFieldFitAndRewrite =
    0x0800;  // numbers must fit and are rewritten; strings right-justified
inline constexpr OptionWord kFieldValidated = 0x1000;    // state: passed the checks since last change
inline constexpr OptionWord kFieldLeftJustify = 0x2000;  // shown left-justified; rewritten on leaving
inline constexpr OptionWord kFieldHasLiterals = 0x4000;  // set from the picture
inline constexpr OptionWord kFieldNoEffect = 0x8000;

// Bits that fld_def derives from the picture and fld_tdef never copies.
inline constexpr OptionWord kFieldPictureBits = kFieldPurePicture | kFieldHasLiterals;

// Options a new field starts with, before the picture's bits are added.
inline constexpr OptionWord kFieldDefaultDouble = kFieldClearOnFirstKey | kFieldFitAndRewrite;  // 0x0820
inline constexpr OptionWord kFieldDefaultString = 0x0000;
// Integers and floats start as doubles do; a date clears on the first key
// (its literals keep it from being rewritten).
inline constexpr OptionWord kFieldDefaultNumber = kFieldDefaultDouble;
inline constexpr OptionWord kFieldDefaultDate = kFieldClearOnFirstKey;  // 0x0020

// Form options.
inline constexpr OptionWord kFormUnchanged = 0x0010;     // state: no field changed since shown
inline constexpr OptionWord kFormEndAfterLast = 0x0020;  // moving on from the last input field ends as F10
// A field typed full is left for the next; where leaving it is refused, a
// further character rings (and the leaving is tried again) instead of
// typing over the last one.
inline constexpr OptionWord kFormAutoAdvance = 0x0040;
inline constexpr OptionWord kFormLeftRightLeave =
    0x0080;                                             // Left/Right at the field's ends move between fields
inline constexpr OptionWord kFormUpDownByRow = 0x0100;  // Up/Down move by screen row
inline constexpr OptionWord kFormReleaseFields = 0x0200;  // fields released when the run ends
inline constexpr OptionWord kFormConfirmExit = 0x0400;    // F10 asks before ending

inline constexpr OptionWord kFormDefault = 0x0660;

// The word with the bits of mask set (on) or cleared. The operators on
// option words give an int; these give the word back.
constexpr OptionWord set_bits(OptionWord word, OptionWord mask, bool on) {
  return static_cast<OptionWord>(on ? (word | mask) : (word & ~mask));
}
constexpr OptionWord clear_bits(OptionWord word, OptionWord mask) { return set_bits(word, mask, false); }

}  // namespace racelog::forms
