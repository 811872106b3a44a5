#pragma once
// Window-size changes, seen by the key reader: the SIGWINCH handler writes a
// byte into a pipe that the reader polls beside the terminal's input, so a
// resize wakes it and is handled outside the signal handler.

#include <csignal>

namespace racelog::forms {

// Installs the handler (opening the pipe the first time), keeping the one
// it replaces in `previous`; put that back with stop_watching_window_changes.
void watch_window_changes(struct sigaction& previous);
void stop_watching_window_changes(const struct sigaction& previous);

// The pipe's reading end to poll, or -1 when it could not be opened.
int window_change_fd();
// Empties the pipe after a wake-up.
void drain_window_changes();

}  // namespace racelog::forms
