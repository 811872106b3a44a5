// The message box and the keyboard read that it and the start sequence use.

#include "app/message_box.h"

#include <cstdio>
#include <cstring>

namespace racelog::app {

namespace {

constexpr int kBoxAttribute = 6;

// Lines (line ends counted) and width (the longest stretch ended by a line
// end); text after the last line end is not measured.
void measure(const char* text, int& lines, int& width) {
  lines = 0;
  width = 0;
  int run = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      ++lines;
      if (run > width) width = run;
      run = 0;
    } else {
      ++run;
    }
  }
}

}  // namespace

int MessageBox::show_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int key = show_message_v(format, args);
  va_end(args);
  return key;
}

int MessageBox::show_message_v(const char* format, va_list args) {
  std::vsnprintf(message_, sizeof message_, format, args);

  int lines = 0;
  int width = 0;
  measure(message_, lines, width);
  const int rows = lines + 3;
  const int cols = width + 5;
  forms::Window box;
  const bool shown = forms_.defs_wn(box, 13 - rows / 2, 39 - cols / 2, rows, cols, forms::Border::Double);
  if (shown) {
    box.attr = kBoxAttribute;
    box.border_attr = kBoxAttribute;
    box.save_under = true;
    forms_.set_wn(box);
    // A line at a time: the window's printf takes a line of the box, not
    // always the whole message.
    for (const char* line = message_; *line;) {
      const char* end = std::strchr(line, '\n');
      const int length = end ? static_cast<int>(end - line) + 1 : static_cast<int>(std::strlen(line));
      forms_.v_printf(box, "%.*s", length, line);
      line += length;
    }
  }
  const int key = get_key();
  if (shown) forms_.unset_wn(box);
  return key;
}

int MessageBox::get_key() {
  const int key = forms_.read_key();
  if (key < 0) return 256 * -key;
  return key;
}

}  // namespace racelog::app
