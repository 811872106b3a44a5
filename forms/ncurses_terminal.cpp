#include "forms/ncurses_terminal.h"

#include <curses.h>
#include <term.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <iterator>
#include <map>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "forms/cp437.h"
#include "forms/key_decoder.h"

// term.h defines macros named after terminfo capabilities (lines, columns,
// bell, ...); keep them from clashing with the names below.
#undef lines
#undef columns
#undef bell

namespace racelog::forms {
namespace {

// Signals that end the program. The handler hands the terminal back, then
// the first kDieByDefault die of the signal as if nothing had caught it
// (ncurses' own handlers would exit instead), and the rest, the crash
// signals and abort()'s, go on to whatever handled them before: the
// default, or a sanitizer's report.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kEndingSignalCount = static_cast<int>(std::size(kEndingSignals));
constexpr int kDieByDefault = 4;

// What a signal handler needs to hand the terminal back. Only plain data,
// written before the handlers are installed: the handler itself uses nothing
// but write, tcsetattr, sigaction, signal and raise, which are safe there.
struct EmergencyRestore {
  volatile sig_atomic_t armed = 0;
  int in_fd = -1;
  int out_fd = -1;
  bool have_termios = false;
  struct termios termios {};
  char reset[512] = {};
  size_t reset_len = 0;
  struct sigaction previous[kEndingSignalCount] = {};  // while the handler is installed
};
EmergencyRestore g_emergency;

NcursesTerminal* g_active = nullptr;
int g_wake_pipe[2] = {-1, -1};  // the SIGWINCH handler writes a byte here

void on_ending_signal(int sig, siginfo_t* info, void*) {
  if (g_emergency.armed) {
    g_emergency.armed = 0;
    if (g_emergency.reset_len > 0) {
      ssize_t ignored = write(g_emergency.out_fd, g_emergency.reset, g_emergency.reset_len);
      (void)ignored;
    }
    if (g_emergency.have_termios) tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.termios);
  }
  int i = 0;
  while (i < kEndingSignalCount && kEndingSignals[i] != sig) ++i;
  if (i < kDieByDefault || i == kEndingSignalCount) {
    signal(sig, SIG_DFL);
  } else {
    sigaction(sig, &g_emergency.previous[i], nullptr);
    // A fault raised by the kernel comes again when the instruction is
    // retried, now to the previous handler with its true details.
    if (info != nullptr && info->si_code > 0 && sig != SIGABRT) return;
  }
  // Delivered once this handler returns and unblocks it.
  raise(sig);
}

void on_window_change(int) {
  int saved = errno;
  if (g_wake_pipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(g_wake_pipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

void restore_at_exit() { restore_terminal(); }

// A string capability of the terminal description; null when it has none.
const char* cap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void append_cap(std::string& out, const char* name) {
  if (const char* s = cap(name)) out += s;
}

// The text screen's colour numbers 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey) as curses colours.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// A drawable stand-in for a byte when the locale cannot show its glyph.
chtype fallback_glyph(uint8_t b) {
  if (b >= 0x20 && b < 0x7F) return b;
  switch (b) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xB4: case 0xB5: case 0xB6: case 0xB9: return ACS_RTEE;
    case 0xC3: case 0xC6: case 0xC7: case 0xCC: return ACS_LTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB7: case 0xB8: case 0xBB: case 0xBF: return ACS_URCORNER;
    case 0xBC: case 0xBD: case 0xBE: case 0xD9: return ACS_LRCORNER;
    case 0xC0: case 0xC8: case 0xD3: case 0xD4: return ACS_LLCORNER;
    case 0xC9: case 0xD5: case 0xD6: case 0xDA: return ACS_ULCORNER;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: case 0xFE: return ACS_BLOCK;
    case 0x07: case 0xF9: case 0xFA: return ACS_BULLET;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    case 0x18: return ACS_UARROW;
    case 0x19: return ACS_DARROW;
    case 0x1A: case 0x10: return ACS_RARROW;
    case 0x1B: case 0x11: return ACS_LARROW;
    case 0x00: case 0xFF: return ' ';
    default: return '?';
  }
}

// Reads the terminal's input bytes; wakes for window-size changes.
class FdByteSource : public ByteSource {
 public:
  FdByteSource(int fd, NcursesTerminal* owner, void (*on_resize)(NcursesTerminal*))
      : fd_(fd), owner_(owner), on_resize_(on_resize) {}

  int next_byte(int timeout_ms) override {
    if (pos_ < len_) return buf_[pos_++];
    if (ended_) return kEnd;
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
      int n = poll(fds, g_wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        ended_ = true;
        return kEnd;
      }
      if (n == 0) return kTimeout;
      if (g_wake_pipe[0] >= 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
        }
        on_resize_(owner_);
      }
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        ssize_t got = read(fd_, buf_, sizeof buf_);
        if (got > 0) {
          len_ = static_cast<size_t>(got);
          pos_ = 0;
          return buf_[pos_++];
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        ended_ = true;  // end of file, hang-up or a read error
        return kEnd;
      }
    }
  }

 private:
  int fd_;
  NcursesTerminal* owner_;
  void (*on_resize_)(NcursesTerminal*);
  uint8_t buf_[256] = {};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

}  // namespace

struct NcursesTerminal::State {
  SCREEN* screen = nullptr;
  int in_fd = -1;
  int out_fd = -1;
  bool utf8 = false;
  KeyDecoder decoder;
  std::unique_ptr<FdByteSource> source;
  bool input_ended = false;
  bool first_present = true;
  Screen shown;  // what the terminal shows, redrawn whole after a resize
  int shown_cursor = -1;  // the curs_set value last sent
  // The terminal's cursor-style strings (DECSCUSR), when it has them, so the
  // insert-mode block looks different from the normal underline.
  std::string set_style;    // Ss, with the style as its parameter
  std::string reset_style;  // Se
  std::string pending_style;  // sent after the next refresh
  // Bytes the locale can show as their glyphs; the rest use fallback_glyph.
  bool drawable[256] = {};
  std::map<int, short> pairs;  // curses (foreground << 8 | background) -> pair
  short next_pair = 1;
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

bool NcursesTerminal::init() {
  if (state_) return true;
  init_error_.clear();
  if (g_active != nullptr) {
    init_error_ = "the terminal is already in use by this program";
    return false;
  }
  int in_fd = fileno(options_.in);
  int out_fd = fileno(options_.out);
  if (options_.require_terminal && (!isatty(in_fd) || !isatty(out_fd))) {
    init_error_ = "This program needs a terminal: standard input and output must be a terminal.";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    init_error_ = "The terminal type is unknown: TERM is not set.";
    return false;
  }
  auto too_small = [&](int rows, int cols) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "The terminal has %d columns and %d rows; this program needs at least "
                  "%d columns and %d rows.",
                  cols, rows, kMinCols, kMinRows);
    init_error_ = text;
  };
  // Measure before taking over the screen, so a small terminal is not
  // switched to full-screen mode only to be told off.
  winsize ws{};
  if (ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row < kMinRows || ws.ws_col < kMinCols)) {
    too_small(ws.ws_row, ws.ws_col);
    return false;
  }

  // Wide characters need the user's character set; numbers stay in the C
  // locale, whose decimal point the field values use.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;

  auto state = std::make_unique<State>();
  state->in_fd = in_fd;
  state->out_fd = out_fd;
  state->utf8 = utf8;
  state->decoder = KeyDecoder(utf8);

  g_emergency.have_termios = tcgetattr(in_fd, &g_emergency.termios) == 0;
  g_emergency.in_fd = in_fd;
  g_emergency.out_fd = out_fd;

  if (g_wake_pipe[0] < 0 && pipe(g_wake_pipe) == 0) {
    for (int fd : g_wake_pipe) {
      int flags = fcntl(fd, F_GETFL);
      fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  // Our own window-change handler, installed before ncurses looks, so the
  // resize is seen by the key reader and redrawn from the screen model.
  struct sigaction winch {};
  winch.sa_handler = on_window_change;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &state->old_winch);

  state->screen = newterm(nullptr, options_.out, options_.in);
  if (state->screen == nullptr) {
    sigaction(SIGWINCH, &state->old_winch, nullptr);
    init_error_ = std::string("The terminal type \"") + term + "\" is not known to this system.";
    return false;
  }
  set_term(state->screen);
  auto give_up = [&] {
    endwin();
    delscreen(state->screen);
    sigaction(SIGWINCH, &state->old_winch, nullptr);
    if (g_emergency.have_termios) tcsetattr(in_fd, TCSANOW, &g_emergency.termios);
    return false;
  };
  if (LINES < kMinRows || COLS < kMinCols) {
    too_small(LINES, COLS);
    return give_up();
  }
  // A terminal that cannot place the cursor (TERM=dumb, say) would show the
  // screen as a jumble of lines.
  if (!cap("cup")) {
    init_error_ = std::string("The terminal type \"") + term +
                  "\" cannot place the cursor; this program needs a full-screen terminal.";
    return give_up();
  }

  cbreak();  // Ctrl-C still interrupts, and ends the program cleanly
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // KeyDecoder reads the sequences itself
  meta(stdscr, TRUE);
  typeahead(-1);          // draw everything even while keys wait
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  if (has_colors() && start_color() == OK) {
    monochrome_ = false;
    colours_ = COLORS;
  } else {
    monochrome_ = true;
    colours_ = 0;
  }

  for (int b = 0; b < 256; ++b) {
    char32_t cp = cp437_to_unicode(static_cast<uint8_t>(b));
    char mb[MB_LEN_MAX];
    std::mbstate_t mbs{};
    state->drawable[b] = cp != 0 && std::wcrtomb(mb, static_cast<wchar_t>(cp), &mbs) !=
                                        static_cast<size_t>(-1) && wcwidth(static_cast<wchar_t>(cp)) == 1;
  }

  // Key sequences from the terminal description, beside the built-in ones.
  struct Cap {
    const char* name;
    int key;
  };
  static const Cap kCaps[] = {
      {"kf1", key::kF1},     {"kf2", key::kF2},         {"kf3", key::kF3},
      {"kf4", key::kF4},     {"kf5", key::kF5},         {"kf6", key::kF6},
      {"kf7", key::kF7},     {"kf8", key::kF8},         {"kf9", key::kF9},
      {"kf10", key::kF10},   {"kf11", key::kF11},       {"kf12", key::kF12},
      {"kcuu1", key::kUp},   {"kcud1", key::kDown},     {"kcub1", key::kLeft},
      {"kcuf1", key::kRight}, {"khome", key::kHome},    {"kend", key::kEnd},
      {"kpp", key::kPgUp},   {"knp", key::kPgDn},       {"kich1", key::kIns},
      {"kdch1", key::kDel},  {"kcbt", key::kShiftTab},  {"kb2", key::kCentre},
      {"kent", key::kEnter}, {"kHOM5", key::kCtrlHome}, {"kEND5", key::kCtrlEnd},
      {"kPRV5", key::kCtrlPgUp}, {"kNXT5", key::kCtrlPgDn}, {"kLFT5", key::kCtrlLeft},
      {"kRIT5", key::kCtrlRight}, {"kUP5", key::kCtrlUp}, {"kDN5", key::kCtrlDown},
  };
  for (const Cap& c : kCaps) {
    if (const char* s = cap(c.name)) state->decoder.add_sequence(s, c.key);
  }

  append_cap(state->set_style, "Ss");
  append_cap(state->reset_style, "Se");

  std::string reset;
  reset += state->reset_style;
  append_cap(reset, "sgr0");
  append_cap(reset, "cnorm");
  append_cap(reset, "rmkx");
  append_cap(reset, "rmcup");
  g_emergency.reset_len = std::min(reset.size(), sizeof g_emergency.reset);
  std::memcpy(g_emergency.reset, reset.data(), g_emergency.reset_len);

  state->source = std::make_unique<FdByteSource>(
      in_fd, this, [](NcursesTerminal* t) { t->handle_resize(); });

  struct sigaction ending {};
  ending.sa_sigaction = on_ending_signal;
  sigemptyset(&ending.sa_mask);
  ending.sa_flags = SA_SIGINFO;
  for (int i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &ending, &g_emergency.previous[i]);
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
    at_exit_registered = true;
  }

  state_ = std::move(state);
  g_active = this;
  g_emergency.armed = 1;
  return true;
}

void NcursesTerminal::restore() {
  if (!state_) return;
  g_emergency.armed = 0;
  set_term(state_->screen);
  if (!state_->set_style.empty() && !state_->reset_style.empty()) {
    std::fputs(state_->reset_style.c_str(), options_.out);
    std::fflush(options_.out);
  }
  curs_set(1);
  endwin();
  delscreen(state_->screen);
  if (g_emergency.have_termios) tcsetattr(state_->in_fd, TCSADRAIN, &g_emergency.termios);
  for (int i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &g_emergency.previous[i], nullptr);
  sigaction(SIGWINCH, &state_->old_winch, nullptr);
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
  attr_t attrs = A_NORMAL;
  short pair = 0;
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  if (monochrome_) {
    // The monochrome adapter's attributes: a lit background is reverse video,
    // a bright foreground bold, foreground 1 on black underlined.
    if ((bg & 0x07) != 0) attrs |= A_REVERSE;
    if (fg & 0x08) attrs |= A_BOLD;
    if ((bg & 0x07) == 0 && (fg & 0x07) == 1) attrs |= A_UNDERLINE;
  } else {
    short cfg = kCursesColour[fg & 7], cbg = kCursesColour[bg & 7];
    if (colours_ >= 16) {
      if (fg & 0x08) cfg += 8;
      if (bg & 0x08) cbg += 8;
    } else if (fg & 0x08) {
      attrs |= A_BOLD;  // eight colours: bright foregrounds as bold
    }
    int key = cfg << 8 | cbg;
    auto it = state_->pairs.find(key);
    if (it != state_->pairs.end()) {
      pair = it->second;
    } else if (state_->next_pair < COLOR_PAIRS && state_->next_pair < 0x7FFF) {
      pair = state_->next_pair++;
      init_pair(pair, cfg, cbg);
      state_->pairs[key] = pair;
    }
  }
  if (state_->drawable[ch]) {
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
