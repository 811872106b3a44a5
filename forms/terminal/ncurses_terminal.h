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
#include <vector>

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
  // on ending signals; asks the terminal who it is (answered_as_vte). A
  // window smaller than 80 x 23 shows the size notice (and is asked to
  // become 80 x 24, where the terminal reads such requests); wait_for_room
  // waits for it to grow. False, with init_error() saying why, when there
  // is no terminal, its type is unknown or cannot place the cursor, or,
  // without a keyboard, it is smaller than 80 x 23; the terminal is then
  // left as it was and the caller decides what to do (print_init_error,
  // exit status 1).
  bool init();
  // After init: returns at once while the window is large enough, else
  // shows the size notice and waits until it is (Enough), or until F10,
  // Esc or an ending key gives up the start (GaveUp), or the input ends. Ctrl-C
  // ends the program meanwhile, as it does until take_interrupt_as_key.
  enum class Room { Enough, GaveUp, NoKeyboard };
  Room wait_for_room();
  // Whether the terminal answered the secondary device-attributes request
  // as VTE does (so also over ssh and su, where VTE_VERSION is gone). tmux
  // and GNU screen answer for themselves.
  bool answered_as_vte() const;
  const std::string& init_error() const { return init_error_; }
  // Writes init_error() and a line end to standard error.
  void print_init_error() const;

  // Hands the terminal back in its normal modes, cursor visible. Safe to call
  // more than once; init may be called again afterwards.
  void restore();

  // The keys besides F10 and Esc that end the program's form run, as the
  // program binds them; they act while the window is too small (below) and
  // end wait_for_room, as F10 does. None unless set.
  void set_ending_keys(std::vector<int> keys) { ending_keys_ = std::move(keys); }

  // Terminal. While the window is smaller than 80 x 23 it shows the size
  // notice instead of the screen, and read_key takes only F10, Esc (the
  // keys that end a form run), the ending keys set above and Ctrl-C,
  // sounding the bell for the rest; once it is large enough again, the
  // whole screen is drawn anew. Every key reads as itself.
  void present(Screen& screen) override;
  int read_key() override;
  void bell() override;
  void take_interrupt_as_key(bool on) override;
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
  // The notice with the keys that act; `starting`: before any screen was
  // drawn, when nothing can be lost.
  static std::string size_notice_with_keys(int rows, int cols, bool starting);

  void show_size_notice();

  void handle_resize();
  // Draws the cell, or count equal blanks from it on as one line; in the
  // terminal's own colours when `terminals_own`.
  void draw_cell(int row, int col, uint8_t ch, uint8_t attr, int count = 1, bool terminals_own = false);
  // Draws the changed cells of screen row r on terminal row at_row, each
  // run of equal blanks at once.
  void draw_row(const Screen& screen, int r, int at_row, int shown_cols);
  void place_cursor(const Screen& screen);
  // The cursor's styles (DECSCUSR) for typing over and for inserting.
  int overtype_style() const;
  int insert_style() const;
  // Draws the cell under the cursor at terminal (row, col) in the
  // terminal's own colours, and the one marked before as it is; row -1
  // marks none.
  void mark_cursor_cell(int row, int col, const Screen& screen);
  // Which of the cursor colours is shown.
  static constexpr int kLightColour = 0;
  static constexpr int kDarkColour = 1;
  void send_cursor_style();

  Options options_;
  std::unique_ptr<State> state_;
  std::string init_error_;
  std::vector<int> ending_keys_;
  bool monochrome_ = false;
  int colours_ = 0;  // the terminal's colour count, 0 when monochrome
};

// Restores whichever NcursesTerminal is open, if any; for the program's fatal
// paths, which may not know the terminal object.
void restore_terminal();

}  // namespace racelog::forms
