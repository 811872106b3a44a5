#pragma once
// What the end-to-end tests do to the pane's terminal beyond typing: change
// its size, read its modes during a run, wait until the program has read
// every key typed, turn off its alternate screen (as GNU screen has it).

#include <string>

#include "e2e/support/tmux_session.h"

namespace racelog::e2e {

void resize_pane(TmuxSession& session, int cols, int rows);
// `stty -a` of the pane's terminal now, with blanks around every mode.
std::string stty_now(TmuxSession& session);
// Waits until the program has read every byte typed at it; false when that
// does not happen in time.
[[nodiscard]] bool wait_input_read(TmuxSession& session);
// Programs started after this draw on the normal screen.
void alternate_screen_off(TmuxSession& session);

// From now on, everything the program writes to the terminal goes to `file`.
void record_output(TmuxSession& session, const std::string& file);

// The background in force at the last erase of the screen (ED) in `output`,
// as the SGR sequences before it set it: -1 the terminal's default, 0-255 a
// palette colour, -2 when `output` erases no screen.
int background_at_last_erase(const std::string& output);

}  // namespace racelog::e2e
