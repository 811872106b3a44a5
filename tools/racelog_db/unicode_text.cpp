/*
 * Turns a text file's bytes into UTF-8. The byte order mark at the start decides the unit size and
 * byte order; bytes with none of the four marks are copied as they are and not checked. Otherwise
 * each unit is read, surrogate pairs are joined, and the character is appended to the result. The
 * first fault ends the conversion with its line and reason, and utf8 then holds only the part
 * before it, so a caller looks at bad_line first.
 */
#include "tools/racelog_db/unicode_text.h"

#include <cstdint>

namespace racelog::db {

namespace {

// The caller has already refused surrogates and values above 0x10FFFF, so four bytes are enough.
// 0xE9 takes the second branch and gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One code unit of `size` bytes at `at`, in the byte order given.
uint32_t unit(std::string_view bytes, size_t at, size_t size, bool little) {
  uint32_t v = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint32_t b = static_cast<unsigned char>(bytes[at + i]);
    v |= little ? b << (8 * i) : b << (8 * (size - 1 - i));
  }
  return v;
}

}  // namespace

UnicodeText unicode_text_as_utf8(std::string_view bytes) {
  UnicodeText text;
  size_t size = 0;
  bool little = false;
  // UTF-32LE's mark begins as UTF-16LE's does, so it is asked first.
  if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) {
    size = 4, little = true, text.form = "UTF-32LE";
  } else if (bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) {
    size = 4, little = false, text.form = "UTF-32BE";
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    size = 2, little = true, text.form = "UTF-16LE";
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    size = 2, little = false, text.form = "UTF-16BE";
  } else {
    text.utf8 = std::string(bytes);
    return text;
  }
  int line = 1;
  const auto bad = [&](const char* reason) {
    text.bad_line = line;
    text.bad_reason = std::string("the ") + std::string(text.form) + " text " + reason;
    return text;
  };
  // Past this check the units fill the rest exactly, so unit() does not read beyond the end.
  if ((bytes.size() - size) % size != 0) return bad("ends in the middle of a character");
  for (size_t at = size; at < bytes.size(); at += size) {
    uint32_t cp = unit(bytes, at, size, little);
    if (size == 2 && cp >= 0xD800 && cp <= 0xDBFF) {
      if (at + 2 >= bytes.size()) return bad("ends in the middle of a character");
      const uint32_t low = unit(bytes, at + 2, 2, little);
      if (low < 0xDC00 || low > 0xDFFF) return bad("holds half a surrogate pair");
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      // Steps over the low half, which the loop would otherwise refuse as a lone one.
      at += 2;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      return bad("holds half a surrogate pair");
    } else if (cp > 0x10FFFF) {
      return bad("holds a value that is no character");
    }
    append_utf8(text.utf8, static_cast<char32_t>(cp));
    if (cp == '\n') ++line;
  }
  return text;
}

}  // namespace racelog::db
