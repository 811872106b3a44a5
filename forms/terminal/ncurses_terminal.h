#pragma once
// forms/terminal, over forms/screen: the terminals behind the Terminal
// interface, the real one over ncursesw with its parts (signals, window
// changes, input, terminfo keys, colours, glyphs) and the headless one for
// tests, and the key decoding. Nothing in the form services includes it;
// only the program's start-up (app/main.cpp), the tools and the tests
// choose a terminal.
//
// The real terminal, over ncursesw: draws the screen's cells as Unicode
// through the code page 437 table and reads keys through KeyDecoder.
//
// ncurses keeps one terminal per process, and the terminal must be handed
// back in its normal modes however the program ends (normal exit, exit(),
// fatal stops, ending signals), so at most one NcursesTerminal is open at a
// time and its restore is reachable as a free function.

#include <cstdio>
#include <memory>
#include <string>

#include "forms/screen/terminal.h"

namespace racelog::forms {

class NcursesTerminal : public Terminal {
 public:
  static constexpr int kMinRows = kFewestRows;
  static constexpr int kMinCols = 80;

  struct Options {
    FILE* out = stdout;
    FILE* in = stdin;
    // Refuse to start when the input is not a terminal (no keyboard).
    bool require_terminal = true;
  };

  NcursesTerminal();
  explicit NcursesTerminal(Options options);
  ~NcursesTerminal() override;  // restores the terminal
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // Takes over the terminal: full-screen mode, no echo, keys unbuffered,
  // no flow control (Ctrl-S and Ctrl-Q are keys), the restore on exit and
  // on ending signals. False, with init_error() saying
  // why, when there is no terminal, its type is unknown or cannot place the
  // cursor, or it is smaller than 80 x 23; the terminal is then left as it
  // was and the caller decides what to do (print_init_error, exit status 1).
  bool init();
  const std::string& init_error() const { return init_error_; }
  // Writes init_error() and a line end to standard error.
  void print_init_error() const;

  // Hands the terminal back in its normal modes, cursor visible. Safe to call
  // more than once; init may be called again afterwards.
  void restore();

  // Terminal. While the window is smaller than 80 x 23 it shows the notice
  // init would give instead of the screen, and read_key takes only F10 and
  // Esc (the keys that end a form run), sounding the bell for the rest;
  // once it is large enough again, the whole screen is drawn anew.
  // Ctrl-X reads as F10 and Ctrl-R as F1 (alternative_keys.h).
  void present(Screen& screen) override;
  int read_key() override;
  void bell() override;
  bool monochrome() const override { return monochrome_; }
  int rows() const override;
  int cols() const override;

 private:
  struct State;
  // The steps of init.
  bool check_terminal(int in_fd, int out_fd, const char* term);
  bool start_curses(State& state, const char* term);
  void choose_colours();
  void refuse_size(int rows, int cols);
  static std::string size_notice(int rows, int cols);

  void show_size_notice();

  void handle_resize();
  // Draws the cell, or count equal blanks from it on as one line.
  void draw_cell(int row, int col, uint8_t ch, uint8_t attr, int count = 1);
  // Draws the changed cells of screen row r on terminal row at_row, each
  // run of equal blanks at once.
  void draw_row(const Screen& screen, int r, int at_row, int shown_cols);
  void place_cursor(const Screen& screen);
  void send_cursor_style();

  Options options_;
  std::unique_ptr<State> state_;
  std::string init_error_;
  bool monochrome_ = false;
  int colours_ = 0;  // the terminal's colour count, 0 when monochrome
};

// Restores whichever NcursesTerminal is open, if any; for the program's fatal
// paths, which may not know the terminal object.
void restore_terminal();

}  // namespace racelog::forms
