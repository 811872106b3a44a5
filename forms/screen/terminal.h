#pragma once
// The edge between the form services and a real or simulated terminal. Above
// it everything works on screen cells and key codes (key_codes.h); below it a
// terminal turns cells into output and input bytes into key codes.

#include "forms/screen/key_codes.h"
#include "forms/screen/screen.h"

namespace racelog::forms {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Draws the cells marked changed and the cursor, then clears the marks.
  virtual void present(Screen& screen) = 0;

  // Waits for one key and returns its code: a character code 1..255, or a
  // negative scan code (key_codes.h). Backspace arrives as 8 whatever byte the
  // terminal sends, Enter as 13, Tab as 9, Esc as 27. Returns 0 when no key
  // can ever come (end of input, hang-up, a test's script exhausted) and
  // keeps returning 0 after that.
  virtual int read_key() = 0;

  virtual void bell() = 0;

  // While on, the interrupt (Ctrl-C typed at the terminal, or SIGINT sent
  // to the program) no longer ends the program but reads as the key Ctrl-C
  // (key::kCtrlC), for the program to decide what it means. Off (the
  // start), it ends the program as the other ending signals do. A terminal
  // without signals has nothing to turn.
  virtual void take_interrupt_as_key(bool /*on*/) {}

  // True when the terminal shows no colours: the monochrome column of the
  // logical attributes applies.
  virtual bool monochrome() const = 0;

  // Screen rows and columns that the terminal shows, at most 25 x 80. On a
  // terminal of 24 rows the bottom screen row is not shown and the message
  // line moves up to row 23; on one of 23 rows row 22 is not shown either,
  // and row 23 shows on the last row (terminal_row in screen.h).
  virtual int rows() const = 0;
  virtual int cols() const = 0;
};

}  // namespace racelog::forms
