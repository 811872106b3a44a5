#pragma once
// The emergency hand-back of the terminal: what the handlers of the ending
// signals need to put the terminal's modes and screen back when the program
// dies without reaching NcursesTerminal::restore.
//
// Everything here is written before the handlers are armed; the handlers
// themselves use nothing but write, tcsetattr, sigaction, signal and raise,
// which are safe in a signal handler.

#include <string>

namespace racelog::forms {

// Remembers the terminal's modes as they are now (before any change), and
// the descriptors the handlers write to. False when the modes cannot be read.
bool save_terminal_modes(int in_fd, int out_fd);
// Puts the remembered modes back; `when` is TCSANOW or TCSADRAIN. Does
// nothing when no modes were saved.
void put_back_terminal_modes(int when);

// The bytes that reset the screen (leave the alternate screen, show the
// cursor, normal attributes), written by the handlers before the modes.
void set_emergency_reset(const std::string& reset);

// Installs the handlers of the ending signals, remembering those they
// replace, and puts the replaced ones back.
void install_ending_signal_handlers();
void remove_ending_signal_handlers();

// Ctrl-Z: the bytes that put the terminal's own cursor back before the
// program stops, and those that take the program's again once it goes on
// (after ncurses' own stop and redraw). The handler wraps the one it finds
// (ncurses'), and is removed with the ending signals' handlers.
void set_suspend_bytes(const std::string& put_back, const std::string& take_again);
void install_suspend_handler();
void remove_suspend_handler();
// Whether the program went on after a stop since the last call.
bool take_resumed();

// While on (and armed), SIGINT wakes the key reader, which reads it as the
// key Ctrl-C (window_change.h), instead of ending the program.
void set_interrupt_as_key(bool on);

// While armed, an ending signal hands the terminal back before the program
// dies of it.
void arm_emergency_restore();
void disarm_emergency_restore();

}  // namespace racelog::forms
