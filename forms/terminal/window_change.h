#pragma once
// What wakes the key reader besides a key: a window-size change (SIGWINCH)
// and, while the interrupt reads as a key, the interrupt (SIGINT). Their
// handlers write a byte into a pipe that the reader polls beside the
// terminal's input, so either is handled outside the signal handler.

#include <csignal>

namespace racelog::forms {

// Installs the SIGWINCH handler (opening the pipe the first time), keeping
// the one it replaces in `previous`; put that back with
// stop_watching_window_changes.
void watch_window_changes(struct sigaction& previous);
void stop_watching_window_changes(const struct sigaction& previous);

// Opens the pipe, once; watch_window_changes does it too.
void open_wake_pipe();
// Wakes the reader for an interrupt; safe in a signal handler.
void wake_for_interrupt();

// The pipe's reading end to poll, or -1 when it could not be opened.
int window_change_fd();

// What the wake-ups since the last call were; empties the pipe.
struct Wakes {
  bool resized = false;
  bool interrupted = false;
};
Wakes drain_wakes();

}  // namespace racelog::forms
