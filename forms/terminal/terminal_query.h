#pragma once
// Asking the terminal something at start-up: the request goes out followed
// by the primary device-attributes request ("ESC [ c"), which every common
// terminal, tmux and GNU screen answer and answer in order, so its answer
// says that no other answer is still on its way. The wait for it is short
// and bounded, for a terminal that answers nothing at all.
//
// Whatever else arrives meanwhile is what the user typed, and is kept for
// the key reader; an answer that comes only after the wait is one the key
// decoder drops (key_decoder.h), so no answer ever acts as typed keys.

#include <string>

namespace racelog::forms {

// The secondary device-attributes request; VTE answers "ESC [ > 65 ; ...".
inline constexpr const char* kSecondaryAttributesRequest = "\x1b[>c";
// Long enough for an answer over a slow ssh link; only a terminal that answers
// nothing at all waits it out.
inline constexpr int kQueryWaitMs = 500;

struct TerminalAnswers {
  bool primary = false;   // the primary device attributes came back
  std::string secondary;  // the secondary's parameters (">65;7600;1"), or empty
  std::string control;    // an operating-system control answer ("ESC ] 12 ; ... BEL"), or empty
  std::string typed;      // everything else, in order
};

// Sorts bytes read from the terminal into answers and typed bytes. A
// sequence cut off at the end counts as typed.
TerminalAnswers sort_answers(const std::string& bytes);

// Writes `request` and the primary request, and reads until the primary
// answer comes or `limit_ms` pass.
TerminalAnswers ask_terminal(int in_fd, int out_fd, const std::string& request, int limit_ms = kQueryWaitMs);

// Whether the secondary answer is VTE's (GNOME Terminal and the others built
// on it, which may keep F1 and F10 for themselves).
bool answers_as_vte(const TerminalAnswers& answers);

}  // namespace racelog::forms
