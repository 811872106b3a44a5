/*
 * Turns a field's place inside the window into screen coordinates and draws its text there.
 */
#include "forms/run/form.h"

#include "forms/screen/display.h"

namespace racelog::forms {

void paint_field(Display& display, const Form& form, const Field& field, int attr) {
  display.put_text(form.screen_row(field), form.screen_col(field), field.text, attr);
}

}  // namespace racelog::forms
