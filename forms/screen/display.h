#pragma once
// forms/screen, the bottom level of the form services: the cells of the
// 25 x 80 screen (screen.h), windows, logical attributes, code page 437,
// the key codes, the Terminal interface that the terminals below implement
// (terminal.h), and the display with its message line. It includes nothing
// else of forms/.
//
// The form services' screen: the screen model over a terminal, the windows,
// the message line, the cursor and the keyboard. Everything the form engine
// draws goes through here as logical attributes.

#include <cstdarg>
#include <string_view>

#include "forms/screen/attributes.h"
#include "forms/screen/message_line.h"
#include "forms/screen/screen.h"
#include "forms/screen/terminal.h"
#include "forms/screen/window.h"

namespace racelog::forms {

class Display {
 public:
  // Longest text that one v_printf writes.
  static constexpr int kMaxPrintf = 132;
  static constexpr int kBaseWindowAttribute = 1;

  explicit Display(Terminal& terminal);
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Defines the 25 x 80 base window (no border, logical attribute 1) and the
  // message line, and takes the attribute column from the terminal. False
  // when the terminal shows fewer than 23 rows (kFewestRows) or 80 columns.
  bool init();
  Window& base_window() { return base_; }

  // Windows. defs_wn: row or col -1 centres the window on the screen; a
  // border gets one column of margin inside it on each side. The caller then
  // sets attr, border_attr and save_under. False (window left undefined) when
  // the window does not fit the screen or leaves no text area.
  bool defs_wn(Window& w, int row, int col, int rows, int cols, Border border);
  // Saves the cells beneath (save_under), clears the window to its attribute,
  // draws the border; the window's cursor goes to its first text position.
  bool set_wn(Window& w);
  // Restores the saved cells, or clears the window's rectangle to logical
  // attribute 0 when nothing was saved.
  bool unset_wn(Window& w);
  // Blanks the text area and homes the window's cursor.
  bool cl_wn(Window& w);
  // Formats at most 132 characters and writes them at the window's cursor in
  // its attribute: '\n' starts the next line, '\r' returns to the line's
  // start, text reaching the right edge continues on the next line, and
  // writing below the last line scrolls the text area up. Returns the number
  // of characters written, -1 when the window is not shown.
  int v_printf(Window& w, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int v_vprintf(Window& w, const char* format, va_list args);

  // The text cursor outside form runs.
  void csr_hide();
  void csr_show();
  // While a form runs its cursor shows in the current field whatever
  // csr_hide said; end_form_cursor hands the cursor back to csr_hide/csr_show.
  void set_form_cursor(int row, int col, CursorShape shape);
  void end_form_cursor();

  // Drawing at screen positions in a logical attribute, clipped to the screen.
  void put_text(int row, int col, std::string_view cp437, int logical_attr);
  void fill(int row, int col, int rows, int cols, uint8_t ch, int logical_attr);
  Cell cell(int row, int col) const { return screen_.cell(row, col); }
  uint8_t display_attr(int logical) const { return display_attribute(logical, monochrome_); }

  // The message line. show_message_line shows text (code page 437, cut at
  // 80 columns) from column 0 on a cleared line; a message already showing
  // is replaced and the cells saved beneath it are kept.
  // clear_message_line removes it and restores those cells.
  void show_message_line(std::string_view text);
  void clear_message_line();
  bool message_line_shown() const { return message_line_.shown(); }
  int message_line_row() const;

  void bell() { terminal_.bell(); }
  // Draws what changed, then waits for a key (Terminal::read_key).
  int read_key();
  void present();
  bool monochrome() const { return monochrome_; }

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Terminal& terminal() { return terminal_; }

 private:
  void draw_border(const Window& w);
  void scroll_text_area(Window& w);
  void apply_cursor();

  Terminal& terminal_;
  Screen screen_;
  Window base_;
  MessageLine message_line_;
  bool monochrome_ = false;
  bool cursor_visible_ = true;  // csr_hide / csr_show
  bool form_cursor_ = false;    // a form run places the cursor
  CursorShape form_shape_ = CursorShape::Normal;
  int form_row_ = 0;
  int form_col_ = 0;
};

}  // namespace racelog::forms
