/*
 * Shows a one-row message over the screen and takes it away again, defining its window on first
 * showing and just blanking it when a message is replaced, so that the cells saved beneath
 * survive.
 */
#include "forms/screen/message_line.h"

#include "forms/screen/display.h"

namespace racelog::forms {

void MessageLine::show(Display& display, std::string_view text) {
  if (window_.shown) {
    display.cl_wn(window_);
  } else {
    display.defs_wn(window_, display.message_line_row(), 0, 1, kScreenCols, Border::None);
    window_.attr = kAttribute;
    window_.border_attr = kAttribute;
    window_.save_under = true;
    display.set_wn(window_);
  }
  // Written as bytes, not through v_printf: a message may hold '%'.
  display.put_text(window_.row, 0, text.substr(0, kScreenCols), kAttribute);
}

void MessageLine::clear(Display& display) {
  if (window_.shown) display.unset_wn(window_);
}

}  // namespace racelog::forms
