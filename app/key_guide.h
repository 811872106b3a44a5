#pragma once
// The key guide on row 23 of the worksheet. Some terminals take F1 or F10
// for themselves (GNOME Terminal, xfce4-terminal, lxterminal and MATE
// Terminal open their menu on F10; xfce4-terminal, MATE Terminal and
// Terminator their help on F1), so there the guide also names the keys that
// stand for them everywhere, Ctrl-R and Ctrl-X (worksheet_keys.h).
// Those terminals are all built on VTE, which puts VTE_VERSION into the
// environment of the programs it runs (tmux and GNU screen started in them
// pass it on) and answers the secondary device-attributes request with
// "ESC [ > 65 ; ...": the answer still tells where the variable is gone
// (over ssh, which passes only the locale, and su -). tmux and GNU screen
// answer that request for themselves, so inside them the variable is the
// sign. The terminals set nothing else that tells them apart.

namespace racelog::app {

inline constexpr const char* kKeyGuide =
    "Use Cursor Keys or Tab to Move, press F1 to Clear, or F10 to Quit              ";
inline constexpr const char* kKeyGuideWithAlternatives =
    "Use Cursor Keys or Tab to Move, press F1/Ctrl-R to Clear, or F10/Ctrl-X to Quit";

// Whether the terminal may take F1 or F10: `vte_version` (the value of
// VTE_VERSION, null when it is not set) is set and not empty, or the
// terminal answered as VTE.
bool terminal_may_take_function_keys(const char* vte_version, bool answered_as_vte);

// The guide for the terminal that the environment and its answer show.
const char* key_guide_for_environment(bool answered_as_vte);

}  // namespace racelog::app
