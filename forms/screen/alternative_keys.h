#pragma once
// Keys that the terminal reads as F10 and F1, for terminals that keep those
// function keys for themselves (GNOME Terminal, xfce4-terminal, lxterminal
// and MATE Terminal open their menu on F10; xfce4-terminal, MATE Terminal and
// Terminator their help on F1). They are
// Ctrl-letter keys that no common terminal, multiplexer or terminal driver
// takes in the modes the program runs in, and that the form run gives no
// meaning of its own: Ctrl-S and Ctrl-Q (flow control), Ctrl-C, Ctrl-Z and
// Ctrl-\ (signals), Ctrl-A and Ctrl-B (the screen and tmux prefixes),
// Ctrl-H, Ctrl-I, Ctrl-J, Ctrl-M and Ctrl-[ (Backspace, Tab, line feed, Enter,
// Esc), and Ctrl-O, Ctrl-T, Ctrl-V and Ctrl-Y (taken by some systems'
// terminal drivers) are all left alone.

#include "forms/screen/key_codes.h"

namespace racelog::forms {

struct AlternativeKey {
  int code;          // the control character the terminal sends
  int key;           // the key it stands for
  const char* name;  // as the user's documentation names it
  const char* stands_for;
};

inline constexpr AlternativeKey kAlternativeKeys[] = {
    {0x18, key::kF10, "Ctrl-X", "F10"},
    {0x12, key::kF1, "Ctrl-R", "F1"},
};

// The key that `key` stands for: itself unless it is an alternative key.
constexpr int with_alternatives(int key) {
  for (const AlternativeKey& a : kAlternativeKeys)
    if (a.code == key) return a.key;
  return key;
}

}  // namespace racelog::forms
