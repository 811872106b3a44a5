#include "forms/ncurses_terminal.h"

#include <curses.h>
#include <term.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "forms/cp437.h"
#include "forms/key_decoder.h"
#include "forms/terminal_colours.h"
#include "forms/terminal_glyphs.h"
#include "forms/terminal_input.h"
#include "forms/terminal_signals.h"
#include "forms/terminfo.h"
#include "forms/terminfo_keys.h"
#include "forms/window_change.h"

// term.h defines macros named after terminfo capabilities (lines, columns,
// bell, ...); keep them from clashing with the names below.
#undef lines
#undef columns
#undef bell

namespace racelog::forms {
namespace {

NcursesTerminal* g_active = nullptr;

void restore_at_exit() { restore_terminal(); }

// Wide characters need the user's character set; numbers stay in the C
// locale, whose decimal point the field values use. True for UTF-8.
bool take_users_character_set() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

void set_input_modes() {
  cbreak();  // Ctrl-C still interrupts, and ends the program cleanly
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // KeyDecoder reads the sequences itself
  meta(stdscr, TRUE);
  typeahead(-1);          // draw everything even while keys wait
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
}

// What the signal handlers write to hand the screen back.
std::string emergency_reset(const std::string& reset_style) {
  std::string reset = reset_style;
  append_terminfo_string(reset, "sgr0");
  append_terminfo_string(reset, "cnorm");
  append_terminfo_string(reset, "rmkx");
  append_terminfo_string(reset, "rmcup");
  return reset;
}

}  // namespace

struct NcursesTerminal::State {
  SCREEN* screen = nullptr;
  int in_fd = -1;
  int out_fd = -1;
  bool utf8 = false;
  KeyDecoder decoder;
  std::unique_ptr<TerminalInput> source;
  bool input_ended = false;
  bool first_present = true;
  Screen shown;  // what the terminal shows, redrawn whole after a resize
  int shown_cursor = -1;  // the curs_set value last sent
  // The terminal's cursor-style strings (DECSCUSR), when it has them, so the
  // insert-mode block looks different from the normal underline.
  std::string set_style;    // Ss, with the style as its parameter
  std::string reset_style;  // Se
  std::string pending_style;  // sent after the next refresh
  DrawableGlyphs glyphs;
  ColourPairs pairs;
  struct sigaction old_winch {};
};

NcursesTerminal::NcursesTerminal() : NcursesTerminal(Options{}) {}
NcursesTerminal::NcursesTerminal(Options options) : options_(options) {}
NcursesTerminal::~NcursesTerminal() { restore(); }

void restore_terminal() {
  if (g_active != nullptr) g_active->restore();
}

void NcursesTerminal::print_init_error() const {
  std::fprintf(stderr, "%s\n", init_error_.c_str());
  std::fflush(stderr);
}

void NcursesTerminal::refuse_size(int rows, int cols) {
  char text[160];
  std::snprintf(text, sizeof text,
                "The terminal has %d columns and %d rows; this program needs at least "
                "%d columns and %d rows.",
                cols, rows, kMinCols, kMinRows);
  init_error_ = text;
}

bool NcursesTerminal::check_terminal(int in_fd, int out_fd, const char* term) {
  if (g_active != nullptr) {
    init_error_ = "the terminal is already in use by this program";
    return false;
  }
  if (options_.require_terminal && (!isatty(in_fd) || !isatty(out_fd))) {
    init_error_ = "This program needs a terminal: standard input and output must be a terminal.";
    return false;
  }
  if (term == nullptr || *term == '\0') {
    init_error_ = "The terminal type is unknown: TERM is not set.";
    return false;
  }
  // Measure before taking over the screen, so a small terminal is not
  // switched to full-screen mode only to be told off.
  winsize ws{};
  if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row < kMinRows || ws.ws_col < kMinCols)) {
    refuse_size(ws.ws_row, ws.ws_col);
    return false;
  }
  return true;
}

bool NcursesTerminal::start_curses(State& state, const char* term) {
  state.screen = newterm(nullptr, options_.out, options_.in);
  if (state.screen == nullptr) {
    stop_watching_window_changes(state.old_winch);
    init_error_ = std::string("The terminal type \"") + term + "\" is not known to this system.";
    return false;
  }
  set_term(state.screen);
  auto give_up = [&] {
    endwin();
    delscreen(state.screen);
    stop_watching_window_changes(state.old_winch);
    put_back_terminal_modes(TCSANOW);
    return false;
  };
  if (LINES < kMinRows || COLS < kMinCols) {
    refuse_size(LINES, COLS);
    return give_up();
  }
  // A terminal that cannot place the cursor (TERM=dumb, say) would show the
  // screen as a jumble of lines.
  if (!terminfo_string("cup")) {
    init_error_ = std::string("The terminal type \"") + term +
                  "\" cannot place the cursor; this program needs a full-screen terminal.";
    return give_up();
  }
  return true;
}

void NcursesTerminal::choose_colours() {
  if (has_colors() && start_color() == OK) {
    monochrome_ = false;
    colours_ = COLORS;
  } else {
    monochrome_ = true;
    colours_ = 0;
  }
}

bool NcursesTerminal::init() {
  if (state_) return true;
  init_error_.clear();
  const int in_fd = fileno(options_.in);
  const int out_fd = fileno(options_.out);
  const char* term = std::getenv("TERM");
  if (!check_terminal(in_fd, out_fd, term)) return false;

  auto state = std::make_unique<State>();
  state->in_fd = in_fd;
  state->out_fd = out_fd;
  state->utf8 = take_users_character_set();
  state->decoder = KeyDecoder(state->utf8);

  save_terminal_modes(in_fd, out_fd);
  // Our own window-change handler, installed before ncurses looks, so the
  // resize is seen by the key reader and redrawn from the screen model.
  watch_window_changes(state->old_winch);
  if (!start_curses(*state, term)) return false;

  set_input_modes();
  choose_colours();
  state->glyphs.measure();
  add_terminfo_keys(state->decoder);
  append_terminfo_string(state->set_style, "Ss");
  append_terminfo_string(state->reset_style, "Se");
  set_emergency_reset(emergency_reset(state->reset_style));
  state->source = std::make_unique<TerminalInput>(in_fd, [this] { handle_resize(); });

  install_ending_signal_handlers();
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
    at_exit_registered = true;
  }

  state_ = std::move(state);
  g_active = this;
  arm_emergency_restore();
  return true;
}

void NcursesTerminal::restore() {
  if (!state_) return;
  disarm_emergency_restore();
  set_term(state_->screen);
  if (!state_->set_style.empty() && !state_->reset_style.empty()) {
    std::fputs(state_->reset_style.c_str(), options_.out);
    std::fflush(options_.out);
  }
  curs_set(1);
  endwin();
  delscreen(state_->screen);
  put_back_terminal_modes(TCSADRAIN);
  remove_ending_signal_handlers();
  stop_watching_window_changes(state_->old_winch);
  std::fflush(options_.out);
  state_.reset();
  if (g_active == this) g_active = nullptr;
}

int NcursesTerminal::rows() const {
  if (!state_) return 0;
  return std::min(LINES, kScreenRows);
}

int NcursesTerminal::cols() const {
  if (!state_) return 0;
  return std::min(COLS, kScreenCols);
}

void NcursesTerminal::draw_cell(int row, int col, uint8_t ch, uint8_t attr) {
  const CellLook look = cell_look(attr, monochrome_ ? 0 : colours_);
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.reverse) attrs |= A_REVERSE;
  if (look.underline) attrs |= A_UNDERLINE;
  const short pair = look.coloured ? state_->pairs.pair(look.fg, look.bg) : 0;
  if (state_->glyphs.drawable[ch]) {
    wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row, col, &cc);
  } else {
    mvaddch(row, col, fallback_glyph(ch) | attrs | COLOR_PAIR(pair));
  }
}

void NcursesTerminal::place_cursor(const Screen& screen) {
  int want;
  switch (screen.cursor_shape()) {
    case CursorShape::Hidden: want = 0; break;
    case CursorShape::Block: want = 2; break;
    default: want = 1; break;
  }
  if (want != state_->shown_cursor) {
    curs_set(want);
    if (want != 0 && !state_->set_style.empty()) {
      // Steady underline for typing over, steady block for inserting.
      const char* style = tiparm(state_->set_style.c_str(), want == 2 ? 2 : 4);
      if (style != nullptr) state_->pending_style = style;
    }
    state_->shown_cursor = want;
  }
  int r = screen.cursor_row(), c = screen.cursor_col();
  if (want != 0 && r >= 0 && r < rows() && c >= 0 && c < cols()) move(r, c);
}

void NcursesTerminal::present(Screen& screen) {
  if (!state_) return;
  if (state_->first_present) {
    screen.mark_all_changed();
    state_->first_present = false;
  }
  // Every change goes into the copy, also where a shrunken terminal cannot
  // show it, so that growing the terminal again brings it back.
  int shown_rows = rows(), shown_cols = cols();
  if (screen.any_changed()) {
    for (int r = 0; r < kScreenRows; ++r) {
      if (!screen.row_changed(r)) continue;
      for (int c = 0; c < kScreenCols; ++c) {
        if (!screen.changed(r, c)) continue;
        Cell cell = screen.cell(r, c);
        state_->shown.put(r, c, cell);
        if (r < shown_rows && c < shown_cols) draw_cell(r, c, cell.ch, cell.attr);
      }
    }
  }
  state_->shown.set_cursor(screen.cursor_row(), screen.cursor_col());
  state_->shown.set_cursor_shape(screen.cursor_shape());
  place_cursor(screen);
  refresh();
  send_cursor_style();
  screen.clear_changes();
}

void NcursesTerminal::handle_resize() {
  if (!state_) return;
  winsize ws{};
  if (ioctl(state_->out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  clear();
  for (int r = 0; r < rows(); ++r)
    for (int c = 0; c < cols(); ++c) {
      Cell cell = state_->shown.cell(r, c);
      draw_cell(r, c, cell.ch, cell.attr);
    }
  state_->shown_cursor = -1;
  place_cursor(state_->shown);
  refresh();
  send_cursor_style();
}

// ncurses has no call for the cursor style and its putp goes through a
// different buffer, so the string is written (and flushed) after a refresh.
void NcursesTerminal::send_cursor_style() {
  if (state_->pending_style.empty()) return;
  std::fputs(state_->pending_style.c_str(), options_.out);
  std::fflush(options_.out);
  state_->pending_style.clear();
}

int NcursesTerminal::read_key() {
  if (!state_ || state_->input_ended) return 0;
  for (;;) {
    KeyDecoder::Result r = state_->decoder.decode(*state_->source);
    if (r.kind == KeyDecoder::Result::Key) return r.key;
    if (r.kind == KeyDecoder::Result::End) {
      state_->input_ended = true;
      return 0;
    }
    if (r.kind == KeyDecoder::Result::Swallowed) bell();  // no such key here
  }
}

void NcursesTerminal::bell() {
  if (state_) beep();
}

}  // namespace racelog::forms
