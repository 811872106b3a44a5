// The box of choices that F2 opens at a field with a choice list: the
// choices one a line in a bordered save-under window below the field (above
// it when there is no room below), the one chosen highlighted; Up, Down,
// PgUp, PgDn, Home and End choose, letters typed go to the first choice
// that starts with them, Enter takes the choice, Esc leaves.
#include <algorithm>
#include <string>
#include <string_view>

#include "forms/field/string_value.h"
#include "forms/run/form.h"
#include "forms/run/form_run.h"
#include "forms/screen/display.h"
#include "forms/screen/key_codes.h"
#include "forms/screen/screen.h"
#include "forms/screen/window.h"

namespace racelog::forms {

namespace {

constexpr int kBoxAttribute = 41;  // bright on black: apart from the form's own colours

}  // namespace

FormRun::Choice FormRun::choose(const Field& f, std::size_t& index) {
  const std::vector<std::string>& choices = f.choices;
  const int count = static_cast<int>(choices.size());
  int width = 1;
  for (const std::string& c : choices) width = std::max(width, static_cast<int>(c.size()));
  width = std::min(width, kScreenCols - 4);

  // Rows 0 to the message line's row - 1 may hold the box.
  const int field_row = form_->screen_row(f);
  const int limit = display_.message_line_row();
  const int below = limit - (field_row + 1) - 2;
  const int above = field_row - 2;
  const bool under = below >= count || below >= above;
  const int shown = std::min(count, under ? below : above);
  if (shown < 1) return Choice::Left;  // no room at all: nothing changes
  const int rows = shown + 2, cols = width + 4;
  const int top = under ? field_row + 1 : field_row - rows;
  const int left = std::clamp(form_->screen_col(f) - 2, 0, kScreenCols - cols);

  Window box;
  if (!display_.defs_wn(box, top, left, rows, cols, Border::Single)) return Choice::Left;
  box.attr = kBoxAttribute;
  box.border_attr = kBoxAttribute;
  box.save_under = true;
  if (!display_.set_wn(box)) return Choice::Left;

  // Start on the choice the field's entry names or starts.
  int current = static_cast<int>(choice_to_open_on(f));
  std::string typed;  // letters typed in the box since the last move
  int first = 0;      // first choice in view
  Choice outcome = Choice::Left;
  for (;;) {
    first = std::clamp(first, std::max(0, current - shown + 1), current);
    for (int line = 0; line < shown; ++line) {
      const int i = first + line;
      std::string text = choices[static_cast<std::size_t>(i)].substr(0, static_cast<std::size_t>(width));
      text.resize(static_cast<std::size_t>(width), ' ');
      display_.put_text(box.text_row() + line, box.text_col(), text,
                        i == current ? f.current_attr : kBoxAttribute);
    }
    display_.set_form_cursor(box.text_row() + current - first, box.text_col(), CursorShape::Normal);
    const int key = display_.read_key();
    if (key == key::kNone) {
      outcome = Choice::NoInput;
      break;
    }
    if (key == key::kEnter) {
      index = static_cast<std::size_t>(current);
      outcome = Choice::Taken;
      break;
    }
    if (key == key::kEsc) break;
    if (key == key::kBackspace && !typed.empty()) {
      typed.pop_back();
      continue;
    }
    if (key >= ' ' && key < 127 && !(key == ' ' && typed.empty())) {
      // Type-ahead: the first choice starting with the letters typed.
      typed.push_back(static_cast<char>(key));
      int found = -1;
      for (int i = 0; i < count && found < 0; ++i) {
        if (choice_starts_with(choices[static_cast<std::size_t>(i)], typed)) found = i;
      }
      if (found < 0) {
        typed.pop_back();
        refuse();
      } else {
        current = found;
      }
      continue;
    }
    typed.clear();
    int to = -1;
    switch (key) {
      case key::kUp:
        to = current - 1;
        break;
      case key::kDown:
        to = current + 1;
        break;
      case key::kPgUp:
        to = std::max(0, current - shown);
        break;
      case key::kPgDn:
        to = std::min(count - 1, current + shown);
        break;
      case key::kHome:
        to = 0;
        break;
      case key::kEnd:
        to = count - 1;
        break;
      default:
        break;
    }
    // Home and End on the first or last choice stay there without a sound.
    const bool jump = key == key::kHome || key == key::kEnd;
    if (to < 0 || to >= count || (to == current && !jump)) {
      refuse();
    } else {
      current = to;
    }
  }
  display_.unset_wn(box);
  return outcome;
}

}  // namespace racelog::forms
