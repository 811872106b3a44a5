#include "forms/terminal/ncurses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "forms/screen/cp437.h"
#include "forms/terminal/cursor_look.h"
#include "forms/terminal/key_decoder.h"
#include "forms/terminal/terminal_colours.h"
#include "forms/terminal/terminal_glyphs.h"
#include "forms/terminal/terminal_input.h"
#include "forms/terminal/terminal_query.h"
#include "forms/terminal/terminal_signals.h"
#include "forms/terminal/terminfo.h"
#include "forms/terminal/terminfo_keys.h"
#include "forms/terminal/window_change.h"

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
  typeahead(-1);  // draw everything even while keys wait
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
}

// Ctrl-S and Ctrl-Q are keys like any other while the program runs: with
// flow control on, Ctrl-S would stop all output while the keys typed after
// it still act unseen. The shell's modes (kept by newterm and by
// save_terminal_modes) bring it back on every way out.
void turn_off_flow_control(int in_fd) {
  struct termios modes {};
  if (tcgetattr(in_fd, &modes) == 0 && (modes.c_iflag & IXON)) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(in_fd, TCSADRAIN, &modes);
  }
  def_prog_mode();  // so that ncurses keeps it when it puts its modes back
}

// The keys that still act while the window is too small: those that end a
// form run (F10 storing, Esc storing nothing) and the interrupt, so the user
// can always get out.
// F10 and Esc, and the keys that the program binds as they are.
bool ends_the_run(int key, const std::vector<int>& also) {
  return key == key::kF10 || key == key::kEsc || std::find(also.begin(), also.end(), key) != also.end();
}

// Whether the terminal reads ANSI control sequences (its cursor motion is
// one), and so skips one it does not know instead of showing it.
bool reads_ansi_sequences() {
  const char* cup = terminfo_string("cup");
  return cup != nullptr && cup[0] == '\x1b' && cup[1] == '[';
}

// Asks the window to become 80 x 24; terminals that cannot resize their
// window ignore it.
constexpr const char* kSizeRequest = "\x1b[8;24;80t";

bool blank(const Screen& screen) {
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) {
      const uint8_t ch = screen.cell(r, c).ch;
      if (ch != ' ' && ch != 0 && ch != 0xFF) return false;
    }
  return true;
}

// The cursor's style and colour put back as the terminal had them.
std::string cursor_put_back(const CursorLook& look) { return look.style_reset + look.colour_reset; }

// What the signal handlers write to hand the screen back.
std::string emergency_reset(const CursorLook& look) {
  std::string reset = cursor_put_back(look);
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
  bool waiting_for_room = false;  // in wait_for_room
  bool screen_shown = false;      // a screen was drawn: there may be edits
  bool answered_as_vte = false;
  Screen shown;  // what the terminal shows, redrawn whole after a resize
  // While the window is smaller than kMinCols x kMinRows it shows the size
  // notice instead of the screen; rows() and cols() keep the last size that
  // was large enough, so the form services never lay out for a window they
  // cannot fill.
  bool too_small = false;
  int usable_rows = 0;
  int usable_cols = 0;
  int shown_cursor = -1;            // the curs_set value last sent
  int shown_colour = kLightColour;  // the cursor colour last sent
  // The terminal position of the cell drawn in the terminal's own colours
  // under the cursor (CursorLook::marks_cell), -1 for none; its screen row.
  int marked_row = -1;
  int marked_col = -1;
  int marked_screen_row = -1;
  // The cursor's style and colour (cursor_look.h): what the terminal takes.
  CursorLook cursor;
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

std::string NcursesTerminal::size_notice(int rows, int cols) {
  char text[160];
  std::snprintf(text, sizeof text,
                "The terminal has %d columns and %d rows; this program needs at least "
                "%d columns and %d rows.",
                cols, rows, kMinCols, kMinRows);
  return text;
}

std::string NcursesTerminal::size_notice_with_keys(int rows, int cols, bool starting) {
  return size_notice(rows, cols) + " Make the window larger and it goes on. " +
         (starting ? "Meanwhile F10 or Ctrl-X, Esc and Ctrl-C end the program."
                   : "Meanwhile F10 or Ctrl-X stores the edits and quits, Esc quits without "
                     "storing them, and Ctrl-C asks first when there are edits.");
}

void NcursesTerminal::refuse_size(int rows, int cols) { init_error_ = size_notice(rows, cols); }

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
  // A window too small for the screen is no reason to refuse: with a
  // keyboard, init takes it over and shows the size notice until it grows.
  // Without one nothing can make it grow.
  winsize ws{};
  if (!isatty(in_fd) && ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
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
  if (!isatty(fileno(options_.in)) && (LINES < kMinRows || COLS < kMinCols)) {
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
  // NO_COLOR set and not empty (no-color.org): shown as on a monochrome
  // screen, in bold, underline and reverse video only.
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && *no_colour != '\0') {
    monochrome_ = true;
    colours_ = 0;
    return;
  }
  if (has_colors() && start_color() == OK) {
    monochrome_ = false;
    colours_ = COLORS;
    // Pair 0, which no cell uses, is the terminal's own colours: the size
    // notice and the final clear are drawn in it.
    use_default_colors();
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
  turn_off_flow_control(in_fd);
  // A window too small to start in lays out, once it has grown, for the
  // size it has then (handle_resize).
  state->usable_rows = std::max(LINES, kMinRows);
  state->usable_cols = std::max(COLS, kMinCols);
  choose_colours();
  state->glyphs.measure();
  add_terminfo_keys(state->decoder);
  // Who the terminal is, and its cursor colour where that must be asked:
  // the answers come now, in the keys' modes, before anything is drawn.
  std::string typed;
  if (isatty(in_fd) && reads_ansi_sequences()) {
    const TerminalAnswers answers = ask_terminal(in_fd, out_fd, kSecondaryAttributesRequest);
    state->answered_as_vte = answers_as_vte(answers);
    typed = answers.typed;
  }
  state->cursor = find_cursor_look(term, [&] {
    const TerminalAnswers answers = ask_terminal(in_fd, out_fd, "\x1b]12;?\a");
    typed += answers.typed;
    return colour_in_reply(answers.control);
  });
  set_emergency_reset(emergency_reset(state->cursor));
  set_suspend_bytes(cursor_put_back(state->cursor),
                    state->cursor.colour + state->cursor.style_for(
                                               state->cursor.marks_cell() ? kSteadyUnderline : kSteadyBlock));
  // The colour goes with the first drawing; the style with the cursor.
  state->pending_style = state->cursor.colour;
  state->source = std::make_unique<TerminalInput>(in_fd, [this] {
    handle_resize();
    return state_->waiting_for_room && !state_->too_small;
  });
  state->source->read_first(typed);

  install_ending_signal_handlers();
  install_suspend_handler();
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
    at_exit_registered = true;
  }

  state_ = std::move(state);
  g_active = this;
  arm_emergency_restore();
  if (LINES < kMinRows || COLS < kMinCols) {
    if (reads_ansi_sequences()) {
      std::fputs(kSizeRequest, options_.out);
      std::fflush(options_.out);
    }
    show_size_notice();
  }
  return true;
}

NcursesTerminal::Room NcursesTerminal::wait_for_room() {
  if (!state_) return Room::NoKeyboard;
  state_->waiting_for_room = true;
  Room room = Room::Enough;
  while (state_->too_small) {
    const KeyDecoder::Result r = state_->decoder.decode(*state_->source);
    if (r.kind == KeyDecoder::Result::End) {
      state_->input_ended = true;
      room = Room::NoKeyboard;
      break;
    }
    if (r.kind == KeyDecoder::Result::Key) {
      const int key = r.key;
      if (ends_the_run(key, ending_keys_) || key == key::kCtrlC) {
        room = Room::GaveUp;
        break;
      }
      bell();
    } else if (r.kind == KeyDecoder::Result::Swallowed) {
      bell();
    }
  }
  state_->waiting_for_room = false;
  return room;
}

bool NcursesTerminal::answered_as_vte() const { return state_ && state_->answered_as_vte; }

void NcursesTerminal::take_interrupt_as_key(bool on) {
  if (state_) set_interrupt_as_key(on);
}

void NcursesTerminal::restore() {
  if (!state_) return;
  set_interrupt_as_key(false);
  disarm_emergency_restore();
  set_term(state_->screen);
  // The program's last screen was cleared: hand it back cleared in the
  // terminal's own colours, which is what stays in view where there is no
  // alternate screen (GNU screen's default, say).
  if (blank(state_->shown)) {
    attrset(A_NORMAL);
    bkgdset(' ');
    clear();
    refresh();
  }
  const std::string put_back = cursor_put_back(state_->cursor);
  if (!put_back.empty()) {
    std::fputs(put_back.c_str(), options_.out);
    std::fflush(options_.out);
  }
  curs_set(1);
  endwin();
  delscreen(state_->screen);
  put_back_terminal_modes(TCSADRAIN);
  remove_ending_signal_handlers();
  remove_suspend_handler();
  stop_watching_window_changes(state_->old_winch);
  std::fflush(options_.out);
  state_.reset();
  if (g_active == this) g_active = nullptr;
}

int NcursesTerminal::rows() const {
  if (!state_) return 0;
  return std::min(state_->usable_rows, kScreenRows);
}

int NcursesTerminal::cols() const {
  if (!state_) return 0;
  return std::min(state_->usable_cols, kScreenCols);
}

void NcursesTerminal::draw_cell(int row, int col, uint8_t ch, uint8_t attr, int count, bool terminals_own) {
  const CellLook look = terminals_own ? CellLook{} : cell_look(attr, monochrome_ ? 0 : colours_);
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.reverse) attrs |= A_REVERSE;
  if (look.underline) attrs |= A_UNDERLINE;
  const short pair = look.coloured ? state_->pairs.pair(look.fg, look.bg) : 0;
  if (count > 1) {
    const wchar_t text[2] = {L' ', 0};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvhline_set(row, col, &cc, count);
    return;
  }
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
    case CursorShape::Hidden:
      want = 0;
      break;
    case CursorShape::Block:
      want = 2;
      break;
    default:
      want = 1;
      break;
  }
  const CursorLook& look = state_->cursor;
  // After a stop (Ctrl-Z) the style is the terminal's own again, and the
  // colour the one the way back sends.
  if (take_resumed()) {
    state_->shown_cursor = -1;
    state_->shown_colour = kLightColour;
  }
  if (want != state_->shown_cursor) {
    curs_set(want);
    // Steady for typing over, blinking for inserting: either way the
    // current cell stands out.
    if (want != 0) state_->pending_style += look.style_for(want == 2 ? insert_style() : overtype_style());
    state_->shown_cursor = want;
  }
  const int r = terminal_row(screen.cursor_row(), rows()), c = screen.cursor_col();
  const bool shown = want != 0 && r >= 0 && c >= 0 && c < cols();
  if (look.marks_cell()) mark_cursor_cell(shown ? r : -1, c, screen);
  if (shown && !look.colour.empty()) {
    // A colour for the cell's background: light on dark, dark on light.
    const int colour =
        light_background(screen.cell(screen.cursor_row(), c).attr) ? kDarkColour : kLightColour;
    if (colour != state_->shown_colour) {
      state_->pending_style += colour == kDarkColour ? look.colour_on_light : look.colour;
      state_->shown_colour = colour;
    }
  }
  if (shown) move(r, c);
}

int NcursesTerminal::overtype_style() const {
  return state_->cursor.marks_cell() ? kSteadyUnderline : kSteadyBlock;
}

int NcursesTerminal::insert_style() const {
  return state_->cursor.marks_cell() ? kBlinkingUnderline : kBlinkingBlock;
}

void NcursesTerminal::mark_cursor_cell(int row, int col, const Screen& screen) {
  State& s = *state_;
  if (s.marked_row >= 0 && (s.marked_row != row || s.marked_col != col)) {
    const Cell was = s.shown.cell(s.marked_screen_row, s.marked_col);
    draw_cell(s.marked_row, s.marked_col, was.ch, was.attr);
  }
  s.marked_row = row;
  s.marked_col = col;
  if (row < 0) return;
  s.marked_screen_row = screen.cursor_row();
  const Cell cell = screen.cell(screen.cursor_row(), col);
  draw_cell(row, col, cell.ch, cell.attr, 1, true);
}

void NcursesTerminal::present(Screen& screen) {
  if (!state_) return;
  if (state_->first_present) {
    screen.mark_all_changed();
    state_->first_present = false;
  }
  // Every change goes into the copy, also while the window is too small to
  // show it, so that growing the window again brings it back.
  const bool draw = !state_->too_small;
  const int shown_rows = std::min(LINES, kScreenRows), shown_cols = std::min(COLS, kScreenCols);
  if (screen.any_changed()) {
    for (int r = 0; r < kScreenRows; ++r) {
      if (!screen.row_changed(r)) continue;
      if (draw && terminal_row(r, shown_rows) >= 0) {
        draw_row(screen, r, terminal_row(r, shown_rows), shown_cols);
        continue;
      }
      for (int c = 0; c < kScreenCols; ++c) {
        if (screen.changed(r, c)) state_->shown.put(r, c, screen.cell(r, c));
      }
    }
  }
  state_->shown.set_cursor(screen.cursor_row(), screen.cursor_col());
  state_->shown.set_cursor_shape(screen.cursor_shape());
  screen.clear_changes();
  if (!draw) return;
  state_->screen_shown = true;
  place_cursor(screen);
  refresh();
  send_cursor_style();
}

void NcursesTerminal::draw_row(const Screen& screen, int r, int at_row, int shown_cols) {
  for (int c = 0; c < kScreenCols; ++c) {
    if (!screen.changed(r, c)) continue;
    const Cell cell = screen.cell(r, c);
    // A blank takes along the changed blanks equal to it that follow
    // without a gap, as far as the window shows.
    int end = c + 1;
    if (cell.ch == ' ') {
      while (end < shown_cols && screen.changed(r, end) && screen.cell(r, end) == cell) ++end;
    }
    for (int k = c; k < end; ++k) state_->shown.put(r, k, cell);
    if (c < shown_cols) draw_cell(at_row, c, cell.ch, cell.attr, end - c);
    c = end - 1;
  }
}

void NcursesTerminal::handle_resize() {
  if (!state_) return;
  winsize ws{};
  if (ioctl(state_->out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  if (LINES < kMinRows || COLS < kMinCols) {
    show_size_notice();
    return;
  }
  state_->too_small = false;
  state_->usable_rows = LINES;
  state_->usable_cols = COLS;
  clear();
  // The whole screen from the copy, in the layout of the new size: going
  // from 24 rows to 23 and back loses nothing.
  for (int r = 0; r < kScreenRows; ++r) {
    const int at = terminal_row(r, rows());
    if (at < 0) continue;
    for (int c = 0; c < cols(); ++c) {
      Cell cell = state_->shown.cell(r, c);
      draw_cell(at, c, cell.ch, cell.attr);
    }
  }
  state_->shown_cursor = -1;
  state_->marked_row = -1;  // cleared with the rest
  place_cursor(state_->shown);
  refresh();
  send_cursor_style();
}

// The start-up notice about the size, word-wrapped into whatever the window
// has room for, in place of the screen; the cursor hidden.
void NcursesTerminal::show_size_notice() {
  state_->too_small = true;
  attrset(A_NORMAL);
  bkgdset(' ');
  clear();
  const std::string text = size_notice_with_keys(LINES, COLS, !state_->screen_shown);
  int row = 0;
  size_t start = 0;
  const size_t width = static_cast<size_t>(std::max(COLS, 1));
  while (start < text.size() && row < LINES) {
    size_t end = std::min(text.size(), start + width);
    if (end < text.size()) {
      const size_t space = text.rfind(' ', end);
      if (space != std::string::npos && space > start) end = space;
    }
    mvaddnstr(row++, 0, text.c_str() + start, static_cast<int>(end - start));
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  curs_set(0);
  state_->shown_cursor = -1;  // shown again with the screen
  state_->marked_row = -1;
  refresh();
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
    if (r.kind == KeyDecoder::Result::Key) {
      const int key = r.key;
      // Keys typed at a screen the user cannot see would act blind.
      if (!state_->too_small || ends_the_run(key, ending_keys_) || key == key::kCtrlC) return key;
      bell();
      continue;
    }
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
