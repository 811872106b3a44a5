// Field pictures: one character per screen position, either a picture
// symbol that takes typed input or a literal shown unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "forms/field/options.h"

namespace racelog::forms {

// Picture of n copies of ch (empty for n <= 0).
std::string def_pic(char ch, int n);

// 'X', 'A', '9', '#', '@', '!' or 'Z'.
bool is_picture_symbol(char c);

// What a picture says about its field. For number pictures the decimal
// point is at the '@', or at a '.' literal when there is no '@'.
struct PictureInfo {
  int width = 0;      // number of positions
  int symbols = 0;    // positions that take input
  int point = -1;     // position of the decimal point, -1 if none
  int exponent = -1;  // position of the first 'E' literal, -1 if none
  int decimals = 0;   // positions after the point (up to the 'E' when there is one)
  bool pure = false;  // symbols all alike ('@' among '9'/'#', '!' among 'X'/'A'/'Z')
  bool has_literals = false;
};

// Reads a picture. A field's picture is read once, when the field is
// defined (Picture); the values and checks read that.
PictureInfo analyse_picture(std::string_view picture);

// How many pictures analyse_picture has read in this process: a count
// for the tests and the benchmark that show a form run reads none.
unsigned long pictures_read();

// A picture read once: its characters and what they say.
// Invariant: info() == analyse_picture(text()).
class Picture {
 public:
  Picture() = default;
  explicit Picture(std::string_view text) : text_(text), info_(analyse_picture(text)) {}

  const std::string& text() const { return text_; }
  const PictureInfo& info() const { return info_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](std::size_t i) const { return text_[i]; }

  friend bool operator==(const Picture& picture, std::string_view text) { return picture.text_ == text; }

 private:
  std::string text_;
  PictureInfo info_;
};

// The pictures of date fields: month/day/year and day/month/year, and ISO
// year-month-day.
inline constexpr std::string_view kDatePicture = "99/99/9999";
inline constexpr std::string_view kIsoDatePicture = "9999-99-99";
// The picture of a date field type; empty for other types.
std::string_view date_picture_of(int type);

// Whether a field of this type may be defined with this picture.
// Doubles and floats: only '#', '9', '@', '.' and 'E'; at most one '@' or
// '.', not both, before any 'E'; at most one 'E'; at least one symbol.
// Integer types: '9' only, at least one. Dates: date_picture_of(type).
// Strings: at least one symbol. Other types: refused.
bool picture_suits_type(const Picture& picture, int type);
inline bool picture_suits_type(std::string_view picture, int type) {
  return picture_suits_type(Picture(picture), type);
}

// The option bits set from the picture: kFieldPurePicture, kFieldHasLiterals.
OptionWord picture_option_bits(const Picture& picture);
inline OptionWord picture_option_bits(std::string_view picture) {
  return picture_option_bits(Picture(picture));
}

// The picture with every symbol shown as a blank (option kFieldStartsBlank).
std::string blank_picture(std::string_view picture);

// Whether a field's text under the picture is blank: a blank at every
// position but the picture's literals (positions past the picture count).
bool blank_entry(std::string_view text, std::string_view picture);

// The character that a key code stores under a picture symbol, or nullopt
// when the symbol refuses it ('e' is stored as 'E' and ',' as '.' under
// the symbols that take a point). Key codes are 1..255 for characters;
// anything else (scan codes are negative) is refused. A literal
// position refuses every key.
std::optional<char> picture_accepts(char symbol, int key);

}  // namespace racelog::forms
