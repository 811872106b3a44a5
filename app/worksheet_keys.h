#pragma once
// The worksheet's keys for F1 and F10, for terminals that keep those function
// keys for themselves (GNOME Terminal, xfce4-terminal, lxterminal and MATE
// Terminal open their menu on F10; xfce4-terminal, MATE Terminal and
// Terminator their help on F1). The worksheet run binds each to what its
// function key does, and the start-up has the terminal take Ctrl-X, as F10,
// while the window is too small. They are Ctrl-letter keys that no common
// terminal, multiplexer or terminal driver takes in the modes the program
// runs in, and that the form run gives no meaning of its own: Ctrl-S and
// Ctrl-Q (flow control), Ctrl-C, Ctrl-Z and Ctrl-\ (signals), Ctrl-A and
// Ctrl-B (the screen and tmux prefixes), Ctrl-H, Ctrl-I, Ctrl-J, Ctrl-M and
// Ctrl-[ (Backspace, Tab, line feed, Enter, Esc), and Ctrl-O, Ctrl-T, Ctrl-V
// and Ctrl-Y (taken by some systems' terminal drivers) are all left alone.

#include "forms/run/form_services.h"

namespace racelog::app {

struct AlternativeKey {
  int code;          // the control character the terminal sends
  int key;           // the function key it stands for
  const char* name;  // as the user's documentation names it
};

inline constexpr AlternativeKey kAlternativeKeys[] = {
    {forms::key::kCtrlX, forms::key::kF10, "Ctrl-X"},
    {forms::key::kCtrlR, forms::key::kF1, "Ctrl-R"},
};

}  // namespace racelog::app
