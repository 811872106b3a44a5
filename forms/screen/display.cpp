/*
 * Draws windows, text and the message line into an in-memory screen of cells, turning logical
 * attributes into display bytes on the way. No drawing reaches the terminal until a present, which
 * reading a key also triggers. A window is defined, given its attributes, shown, written to and
 * removed; defining resets the attributes, and a shown window refuses to be defined again. The
 * form cursor and the ordinary cursor are kept as separate states, and present decides between
 * them.
 */
#include "forms/screen/display.h"

#include <algorithm>
#include <cstdio>

#include "forms/screen/cp437.h"

namespace racelog::forms {
namespace {

struct BorderGlyphs {
  uint8_t horizontal, vertical, top_left, top_right, bottom_right, bottom_left;
};

constexpr BorderGlyphs kSingle = {cp437::kSingleHorizontal,  cp437::kSingleVertical,
                                  cp437::kSingleTopLeft,     cp437::kSingleTopRight,
                                  cp437::kSingleBottomRight, cp437::kSingleBottomLeft};
constexpr BorderGlyphs kDouble = {cp437::kDoubleHorizontal,  cp437::kDoubleVertical,
                                  cp437::kDoubleTopLeft,     cp437::kDoubleTopRight,
                                  cp437::kDoubleBottomRight, cp437::kDoubleBottomLeft};

}  // namespace

Display::Display(Terminal& terminal) : terminal_(terminal), monochrome_(terminal.monochrome()) {}

bool Display::init() {
  monochrome_ = terminal_.monochrome();
  if (terminal_.rows() < kFewestRows || terminal_.cols() < kScreenCols) return false;
  defs_wn(base_, 0, 0, kScreenRows, kScreenCols, Border::None);
  // Set after defs_wn, which resets both attributes to 0.
  base_.attr = kBaseWindowAttribute;
  base_.border_attr = kBaseWindowAttribute;
  return true;
}

int Display::message_line_row() const {
  return terminal_.rows() >= kScreenRows ? kScreenRows - 1 : kScreenRows - 2;
}

void Display::show_message_line(std::string_view text) {
  Window& w = message_line_.window;
  if (w.shown) {
    // Clearing keeps the cells saved under the first message and the row chosen for it, even if
    // the terminal's height has changed since.
    cl_wn(w);
  } else {
    defs_wn(w, message_line_row(), 0, 1, kScreenCols, Border::None);
    w.attr = MessageLine::kAttribute;
    w.border_attr = MessageLine::kAttribute;
    w.save_under = true;
    set_wn(w);
  }
  // Written as bytes, not through v_printf: a message may hold '%'.
  put_text(w.row, 0, text.substr(0, kScreenCols), MessageLine::kAttribute);
}

void Display::clear_message_line() {
  if (message_line_.window.shown) unset_wn(message_line_.window);
}

// A border costs one row at top and bottom and two columns, frame and margin, on each side, so the
// smallest bordered window is 3 by 5. Centring rounds down: 10 rows start at row 7. Apart from the
// refusal of a shown window, a failure leaves the window undefined, and set_wn then rejects it.
bool Display::defs_wn(Window& w, int row, int col, int rows, int cols, Border border) {
  if (w.shown) return false;  // its saved cells belong to the old rectangle
  w.defined = false;
  int frame = border == Border::None ? 0 : 1;
  int margin = frame;
  if (rows - 2 * frame < 1 || cols - 2 * (frame + margin) < 1) return false;
  if (rows > kScreenRows || cols > kScreenCols) return false;
  if (row == -1) row = (kScreenRows - rows) / 2;
  if (col == -1) col = (kScreenCols - cols) / 2;
  if (row < 0 || col < 0 || row + rows > kScreenRows || col + cols > kScreenCols) return false;
  w.row = row;
  w.col = col;
  w.rows = rows;
  w.cols = cols;
  w.border = border;
  w.margin = margin;
  w.attr = 0;
  w.border_attr = 0;
  w.save_under = false;
  w.cursor_row = 0;
  w.cursor_col = 0;
  w.saved.clear();
  w.defined = true;
  return true;
}

void Display::draw_border(const Window& w) {
  if (w.border == Border::None) return;
  const BorderGlyphs& g = w.border == Border::Double ? kDouble : kSingle;
  uint8_t a = display_attr(w.border_attr);
  int bottom = w.row + w.rows - 1, right = w.col + w.cols - 1;
  for (int c = w.col + 1; c < right; ++c) {
    screen_.put(w.row, c, {g.horizontal, a});
    screen_.put(bottom, c, {g.horizontal, a});
  }
  for (int r = w.row + 1; r < bottom; ++r) {
    screen_.put(r, w.col, {g.vertical, a});
    screen_.put(r, right, {g.vertical, a});
  }
  screen_.put(w.row, w.col, {g.top_left, a});
  screen_.put(w.row, right, {g.top_right, a});
  screen_.put(bottom, right, {g.bottom_right, a});
  screen_.put(bottom, w.col, {g.bottom_left, a});
}

bool Display::set_wn(Window& w) {
  if (!w.defined) return false;
  // Showing a window that is already up must not save again, or the window's own contents would
  // replace the cells kept from beneath it.
  if (w.save_under && !w.shown) {
    w.saved.clear();
    w.saved.reserve(static_cast<size_t>(w.rows * w.cols));  // a defined window lies on the screen
    for (int r = 0; r < w.rows; ++r)
      for (int c = 0; c < w.cols; ++c) w.saved.push_back(screen_.cell(w.row + r, w.col + c));
  }
  int f = w.frame();
  screen_.fill(w.row + f, w.col + f, w.rows - 2 * f, w.cols - 2 * f, {' ', display_attr(w.attr)});
  draw_border(w);
  w.cursor_row = 0;
  w.cursor_col = 0;
  w.shown = true;
  return true;
}

// Puts the cells back in the row-by-row order in which set_wn saved them. Overlapping windows need
// removing in the reverse order of showing: otherwise the lower one restores its cells over the
// upper, and the upper then brings back parts of the lower.
bool Display::unset_wn(Window& w) {
  if (!w.shown) return false;
  if (!w.saved.empty()) {
    size_t i = 0;
    for (int r = 0; r < w.rows; ++r)
      for (int c = 0; c < w.cols; ++c) screen_.put(w.row + r, w.col + c, w.saved[i++]);
  } else {
    screen_.fill(w.row, w.col, w.rows, w.cols, {' ', display_attr(0)});
  }
  w.saved.clear();
  w.shown = false;
  return true;
}

bool Display::cl_wn(Window& w) {
  if (!w.shown) return false;
  int f = w.frame();
  screen_.fill(w.row + f, w.col + f, w.rows - 2 * f, w.cols - 2 * f, {' ', display_attr(w.attr)});
  w.cursor_row = 0;
  w.cursor_col = 0;
  return true;
}

// Rows move from the top down, so each is read before it is overwritten. With a single text row
// the loop does nothing and only the blanking remains.
void Display::scroll_text_area(Window& w) {
  int top = w.text_row(), left = w.text_col();
  for (int r = 0; r + 1 < w.text_rows(); ++r)
    for (int c = 0; c < w.text_cols(); ++c)
      screen_.put(top + r, left + c, screen_.cell(top + r + 1, left + c));
  screen_.fill(top + w.text_rows() - 1, left, 1, w.text_cols(), {' ', display_attr(w.attr)});
}

int Display::v_printf(Window& w, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = v_vprintf(w, format, args);
  va_end(args);
  return n;
}

int Display::v_vprintf(Window& w, const char* format, va_list args) {
  if (!w.shown) return -1;
  char text[kMaxPrintf + 1];
  int len = std::vsnprintf(text, sizeof text, format, args);
  if (len < 0) return -1;
  // vsnprintf returns the full length the text needed, so a 200-character result gives 200
  // although the buffer holds only 132 of them.
  len = std::min(len, kMaxPrintf);

  uint8_t a = display_attr(w.attr);
  auto new_line = [&] {
    w.cursor_col = 0;
    if (++w.cursor_row >= w.text_rows()) {
      scroll_text_area(w);
      w.cursor_row = w.text_rows() - 1;
    }
  };
  for (int i = 0; i < len; ++i) {
    char c = text[i];
    if (c == '\n') {
      new_line();
    } else if (c == '\r') {
      w.cursor_col = 0;
    } else {
      // Wrapping waits for the next character. In a text area 10 wide, ten characters leave
      // cursor_col at 10, and a '\n' then moves down one line rather than two; likewise a full
      // last line does not scroll until more text comes.
      if (w.cursor_col >= w.text_cols()) new_line();
      screen_.put(w.text_row() + w.cursor_row, w.text_col() + w.cursor_col, {static_cast<uint8_t>(c), a});
      ++w.cursor_col;
    }
  }
  // The text cursor follows the writing, as a console's does.
  screen_.set_cursor(w.text_row() + w.cursor_row, w.text_col() + std::min(w.cursor_col, w.text_cols() - 1));
  return len;
}

void Display::csr_hide() { cursor_visible_ = false; }
void Display::csr_show() { cursor_visible_ = true; }

// Only recorded here and applied at each present, so a v_printf in between cannot displace the
// form's cursor.
void Display::set_form_cursor(int row, int col, CursorShape shape) {
  form_cursor_ = true;
  form_row_ = row;
  form_col_ = col;
  form_shape_ = shape;
}

void Display::end_form_cursor() { form_cursor_ = false; }

void Display::apply_cursor() {
  if (form_cursor_) {
    screen_.set_cursor(form_row_, form_col_);
    screen_.set_cursor_shape(form_shape_);
  } else {
    // The position is left alone in this case: the cursor stays where it was last set, by v_printf
    // for instance.
    screen_.set_cursor_shape(cursor_visible_ ? CursorShape::Normal : CursorShape::Hidden);
  }
}

void Display::put_text(int row, int col, std::string_view cp437, int logical_attr) {
  screen_.put_text(row, col, cp437, display_attr(logical_attr));
}

void Display::fill(int row, int col, int rows, int cols, uint8_t ch, int logical_attr) {
  screen_.fill(row, col, rows, cols, {ch, display_attr(logical_attr)});
}

void Display::present() {
  apply_cursor();
  terminal_.present(screen_);
}

int Display::read_key() {
  present();
  return terminal_.read_key();
}

}  // namespace racelog::forms
