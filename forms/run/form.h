// A form: a window, its constant texts and its fields, run by fm_proc.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "forms/field/field.h"
#include "forms/field/options.h"
#include "forms/screen/window.h"

namespace racelog::forms {

struct FormText {
  int row = 0;  // inside the form's window
  int col = 0;
  std::string text;  // code page 437
  int attr = 0;
};

// Invariants: a field's number is its index in fields (definition order);
// every field and text lies inside the window's text area; current_field
// is -1 unless the form is being run; shown is true from the moment
// fm_proc shows the form until it takes it down (a failed run leaves it up).
struct Form {
  Window window;
  std::deque<FormText> texts;  // a deque: ftxt_def hands out pointers
  std::vector<std::unique_ptr<Field>> fields;
  OptionWord options = kFormDefault;
  int current_field = -1;
  bool shown = false;

  int field_count() const { return static_cast<int>(fields.size()); }
  Field* field(int number) const {
    return number >= 0 && number < field_count() ? fields[static_cast<std::size_t>(number)].get() : nullptr;
  }
  bool has(OptionWord bits) const { return (options & bits) == bits; }
  int screen_row(const Field& f) const { return window.text_row() + f.row; }
  int screen_col(const Field& f, int pos = 0) const { return window.text_col() + f.col + pos; }
};

class Display;

// Draws field's text at its place in form, in the logical attribute attr.
void paint_field(Display& display, const Form& form, const Field& field, int attr);

}  // namespace racelog::forms
