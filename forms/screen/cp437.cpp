/*
 * Converts text between code page 437 and UTF-8 by way of Unicode code points. The way back
 * searches kReverse, which is built from kCp437ToUnicode at compile time, so the two tables cannot
 * drift apart. What cannot be converted becomes a blank or '?', and the conversion goes on.
 */
#include "forms/screen/cp437.h"

#include <algorithm>
#include <utility>

namespace racelog::forms {
namespace {

// (code point, byte) sorted by code point, for the reverse look-up.
using ReverseTable = std::array<std::pair<char32_t, uint8_t>, 256>;

constexpr ReverseTable make_reverse_table() {
  ReverseTable t{};
  for (std::size_t b = 0; b < t.size(); ++b) t[b] = {kCp437ToUnicode[b], static_cast<uint8_t>(b)};
  std::sort(t.begin(), t.end());
  return t;
}

constexpr ReverseTable kReverse = make_reverse_table();

}  // namespace

std::optional<uint8_t> unicode_to_cp437(char32_t code_point) {
  // The search stops at the first entry not below the code point, so the equality test tells a hit
  // from a near miss. Pairs with equal code points sort by byte, so the lowest byte wins.
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), code_point,
                             [](const auto& entry, char32_t cp) { return entry.first < cp; });
  if (it == kReverse.end() || it->first != code_point) return std::nullopt;
  return it->second;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    char32_t cp = cp437_to_unicode(static_cast<uint8_t>(c));
    append_utf8(out, cp == 0 ? U' ' : cp);
  }
  return out;
}

std::string utf8_to_cp437(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<uint8_t>(utf8[i]);
    size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 4;
    // The shift masks off the length bits: for 0xC3 0xA9, extra is 1, 0xC3 & 0x3F is 3, and 3 << 6
    // | 0x29 gives 0xE9. An extra of 4 marks a continuation byte without a lead.
    char32_t cp = lead & (0x7F >> extra);
    bool ok = extra < 4 && i + extra < utf8.size();
    for (size_t k = 1; ok && k <= extra; ++k) {
      auto b = static_cast<uint8_t>(utf8[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = cp << 6 | (b & 0x3F);
    }
    if (!ok) {
      // Decoding resumes at the very next byte, so text cut off after 0xE2 0x94 gives two '?'.
      out += '?';
      ++i;
      continue;
    }
    auto byte = unicode_to_cp437(cp);
    out += byte ? static_cast<char>(*byte) : '?';
    i += extra + 1;
  }
  return out;
}

}  // namespace racelog::forms
