/*
 * Builds forms on a headless terminal, feeds them keys and reads back what the screen shows.
 * screen_form has to succeed before fields are defined, and run_keys works on the form member.
 */
#include "headless_form.h"

namespace racelog::forms::testing {

bool define_fields(FormServices& fs, Form* form, std::span<const FieldSpec> fields, int first_row, int col) {
  int row = first_row;
  for (const FieldSpec& f : fields) {
    if (!fs.fld_def(row++, 0, nullptr, col, f.picture, f.type, f.var, form)) return false;
  }
  return true;
}

Form* HeadlessForm::screen_form() {
  if (!fs.init_forms()) return nullptr;
  fs.set_wn(fs.base_window());
  return fs.fm_def(0, 0, 24, 80, 0, Border::None);
}

int HeadlessForm::run_keys(const std::vector<Keys>& keys, int start) {
  for (const Keys& k : keys) {
    // All keys are queued before fm_proc starts, since it is called just once for the whole run.
    for (int key : k.keys) term.add_key(key);
  }
  return fs.fm_proc(start, form);
}

std::string HeadlessForm::shown(int number) const {
  const Field* f = form->field(number);
  return term.row_cp437(form->screen_row(*f), form->screen_col(*f), f->width());
}

std::string HeadlessForm::message() const {
  std::string text = term.row_cp437(fs.display().message_line_row());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void HeadlessForm::collect_messages() {
  // The hook keeps a pointer to this object, which must neither move nor die while the terminal
  // can still call it. A message that stays up is recorded again at each call.
  term.set_key_hook([this](HeadlessTerminal&, int) {
    std::string line = message();
    if (!line.empty()) messages.push_back(line);
  });
}

}  // namespace racelog::forms::testing
