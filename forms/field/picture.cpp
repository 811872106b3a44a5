/*
 * Reads a field's picture into the facts the rest of the code works from, and judges field types
 * and typed keys against it. The symbol test decides for the other routines which positions take
 * input and which are literals. The analysis runs when a Picture is built, and the type check and
 * option bits then use the stored result instead of scanning for it again. Blanking, the blank
 * test and the key filter work straight from characters and keep no state; the one shared variable
 * is an atomic count of analyses.
 */
#include "forms/field/picture.h"

#include <atomic>

#include "forms/field/field_type.h"

namespace racelog::forms {

std::string def_pic(char ch, int n) {
  // The sign test comes before the cast, since a negative n would turn into a huge unsigned
  // length.
  return n > 0 ? std::string(static_cast<std::size_t>(n), ch) : std::string();
}

// '.' and 'E' are not symbols, so "##.##" counts as having a literal while "##@##" does not.
bool is_picture_symbol(char c) {
  switch (c) {
    case 'X':
    case 'A':
    case '9':
    case '#':
    case '@':
    case '!':
    case 'Z':
      return true;
    default:
      return false;
  }
}

namespace {

// '@' may stand among '9' or '#', '!' among 'X', 'A' or 'Z'; every other
// symbol must match all the others.
bool symbols_pure(std::string_view picture) {
  char common = 0;  // the one symbol other than '@' and '!' seen so far
  bool at = false, bang = false;
  for (char c : picture) {
    if (!is_picture_symbol(c)) continue;
    if (c == '@') {
      at = true;
      continue;
    }
    if (c == '!') {
      bang = true;
      continue;
    }
    if (common != 0 && c != common) return false;
    common = c;
  }
  // '@' belongs with number symbols and '!' with text symbols, so no picture holding both can be
  // pure.
  if (at && bang) return false;
  if (at && common != 0 && common != '9' && common != '#') return false;
  if (bang && common != 0 && common != 'X' && common != 'A' && common != 'Z') return false;
  return true;
}

// Relaxed order is enough because no other data is published through the count.
std::atomic<unsigned long> g_pictures_read{0};

}  // namespace

unsigned long pictures_read() { return g_pictures_read.load(std::memory_order_relaxed); }

PictureInfo analyse_picture(std::string_view picture) {
  g_pictures_read.fetch_add(1, std::memory_order_relaxed);
  PictureInfo info;
  info.width = static_cast<int>(picture.size());
  int at = -1, dot = -1, last_nonblank = -1;
  for (int i = 0; i < info.width; ++i) {
    const char c = picture[static_cast<std::size_t>(i)];
    if (is_picture_symbol(c)) {
      ++info.symbols;
    } else {
      info.has_literals = true;
    }
    if (c != ' ') last_nonblank = i;
    // The exponent is recorded before the point is looked for, so the 'E' and everything after it
    // can no longer supply the point.
    if (c == 'E' && info.exponent < 0) info.exponent = i;
    if (info.exponent < 0) {
      if (c == '@' && at < 0) at = i;
      if (c == '.' && dot < 0) dot = i;
    }
  }
  info.point = at >= 0 ? at : dot;
  if (info.point >= 0) {
    // Exponent form counts the mantissa's decimals only.
    const int end = info.exponent >= 0 ? info.exponent - 1 : last_nonblank;
    // "###@###" has its point at 3 and last non-blank at 6, giving 3 decimals; "#.##E###" has its
    // point at 1 and 'E' at 4, giving 3 - 1 = 2. Trailing blanks add none.
    info.decimals = end > info.point ? end - info.point : 0;
  }
  info.pure = symbols_pure(picture);
  return info;
}

std::string_view date_picture_of(int type) {
  switch (type) {
    case kFieldTypeDate:
    case kFieldTypeDateDmy:
      return kDatePicture;
    case kFieldTypeDateIso:
      return kIsoDatePicture;
    default:
      return {};
  }
}

bool picture_suits_type(const Picture& picture, int type) {
  const FieldTypeInfo* field_type = field_type_info(type);
  if (!field_type) return false;
  const PictureInfo& info = picture.info();
  if (info.symbols == 0) return false;
  switch (field_type->picture) {
    case PictureRule::Text:
      return true;
    case PictureRule::Digits:
      // An empty picture would pass this search; the symbol count above has already refused it.
      return picture.text().find_first_not_of('9') == std::string::npos;
    case PictureRule::Date:
      return picture == date_picture_of(type);
    case PictureRule::Number:
      break;
  }
  int at = 0, dot = 0, exp = 0;
  for (char c : picture.text()) {
    switch (c) {
      case '#':
      case '9':
        break;
      case '@':
        ++at;
        if (exp) return false;
        break;
      case '.':
        ++dot;
        if (exp) return false;
        break;
      case 'E':
        ++exp;
        break;
      default:
        return false;
    }
  }
  // Adding the two counts refuses "#@#.#", which has one of each.
  return at + dot <= 1 && exp <= 1;
}

OptionWord picture_option_bits(const Picture& picture) {
  const PictureInfo& info = picture.info();
  OptionWord bits = 0;
  if (info.pure) bits |= kFieldPurePicture;
  if (info.has_literals) bits |= kFieldHasLiterals;
  return bits;
}

std::string blank_picture(std::string_view picture) {
  std::string out(picture);
  for (char& c : out) {
    if (is_picture_symbol(c)) c = ' ';
  }
  return out;
}

bool blank_entry(std::string_view text, std::string_view picture) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Literal positions are skipped without comparing the text, so "  /  /    " is blank under
    // "99/99/9999". An empty text is blank too.
    const bool literal = i < picture.size() && !is_picture_symbol(picture[i]);
    if (!literal && text[i] != ' ') return false;
  }
  return true;
}

std::optional<char> picture_accepts(char symbol, int key) {
  // Must precede the cast: 256 would otherwise narrow to a NUL character.
  if (key < 1 || key > 255) return std::nullopt;
  const char ch = static_cast<char>(key);
  const bool digit = key >= '0' && key <= '9';
  const bool letter = (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
  const bool numeric = digit || key == ' ' || key == '+' || key == '-';
  switch (symbol) {
    case 'X':
      if (key >= 32 && key <= 127) return ch;
      break;
    case 'A':
      if (letter || key == ' ') return ch;
      break;
    case '9':
      if (numeric) return ch;
      break;
    case '#':
    case '@':
      // Many people write a decimal comma: it is taken as the point.
      if (key == 'e') return 'E';
      if (key == ',') return '.';
      if (numeric || key == '.' || key == 'E') return ch;
      break;
    case '!':
      // Tested before the general range, which also covers lower case and would store it
      // unchanged.
      if (key >= 'a' && key <= 'z') return static_cast<char>(key - 'a' + 'A');
      if (key >= 32 && key <= 127) return ch;
      break;
    case 'Z':
      return ch;
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace racelog::forms
