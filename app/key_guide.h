#pragma once
// The key guide on row 23 of the worksheet. Some terminals take F1 or F10
// for themselves (GNOME Terminal, xfce4-terminal, lxterminal and MATE
// Terminal open their menu on F10; xfce4-terminal, MATE Terminal and
// Terminator their help on F1), so there the guide also names the keys that
// stand for them everywhere, Ctrl-R and Ctrl-X (forms/screen/alternative_keys.h).
// Those terminals are all built on VTE, which puts VTE_VERSION into the
// environment of the programs it runs (tmux and GNU screen started in them
// pass it on); they set nothing of their own that tells them apart.

namespace racelog::app {

inline constexpr const char* kKeyGuide =
    "Use Cursor Keys or Tab to Move, press F1 to Clear, or F10 to Quit              ";
inline constexpr const char* kKeyGuideWithAlternatives =
    "Use Cursor Keys or Tab to Move, press F1/Ctrl-R to Clear, or F10/Ctrl-X to Quit";

// Whether `vte_version` (the value of VTE_VERSION, null when it is not set)
// shows a terminal that may take F1 or F10: set and not empty.
bool terminal_may_take_function_keys(const char* vte_version);

// The guide for the terminal that the environment shows.
const char* key_guide_for_environment();

}  // namespace racelog::app
