// What the tables of entries and the messages their checks give share: an
// entry as typed into a field, and a check's answer written so that a pass
// and a refusal compare and print alike.
#pragma once

#include <cstddef>
#include <string>

namespace racelog::forms::testing {

// A table's message for an entry that passes its checks.
inline constexpr const char* kPasses = nullptr;

// A check's answer as the tables compare it: its message, or "(passes)"
// for nullptr.
inline const char* answer(const char* message) { return message ? message : "(passes)"; }

// The entry as typed from the left into a field of the width: blanks after
// it up to the width (a longer entry is kept whole).
inline std::string padded(const char* entry, std::size_t width) {
  std::string text(entry);
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace racelog::forms::testing
