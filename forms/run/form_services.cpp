#include "forms/run/form_services.h"

#include "forms/field/field_value.h"

namespace racelog::forms {

FormServices::FormServices(Terminal& terminal)
    : terminal_(terminal),
      display_(terminal),
      run_(display_, key_table_),
      key_table_([this](KeyAction action) { return run_.function_for(action); }) {}

bool FormServices::init_forms() { return display_.init(); }

int FormServices::v_printf(Window& w, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = display_.v_vprintf(w, format, args);
  va_end(args);
  return n;
}

int FormServices::fm_proc(int start, Form* form) {
  if (!form) return kExitRunFailed;
  return run_.run(start, *form);
}

int FormServices::current_field() const {
  const Form* f = run_.form();
  return f ? f->current_field : -1;
}

void FormServices::paint_field(const Form& form, const Field& field, int attr) {
  forms::paint_field(display_, form, field, attr);
}

namespace {

bool bound_as(const Field& f, ValueStorage storage) {
  const FieldTypeInfo* info = field_type_info(f.type);
  return info && info->storage == storage;
}

}  // namespace

int FormServices::get_value(void* value, ValueStorage storage, int number, Form* form) {
  Field* f = form ? form->field(number) : nullptr;
  if (!f || !value || !form->shown || !bound_as(*f, storage)) return 0;
  if (check_field(*f)) return 0;
  // A choice comes back as the list spells it, as leaving the field shows it.
  const std::optional<std::string> choice = settled_choice_text(*f);
  return store_value(f->type, choice ? *choice : f->text, value, f->picture, f->options) ? 1 : 0;
}

int FormServices::update_value(const void* value, ValueStorage storage, int number, Form* form) {
  Field* f = form ? form->field(number) : nullptr;
  if (!f || !value || !form->shown || !bound_as(*f, storage)) return 0;
  std::optional<std::string> shown = display_value(f->type, value, f->picture, f->options);
  if (!shown || static_cast<int>(shown->size()) != f->width()) return 0;
  f->text = std::move(*shown);
  f->options = static_cast<OptionWord>((f->options | kFieldChanged) & ~kFieldValidated);
  form->options &= static_cast<OptionWord>(~kFormUnchanged);
  const bool highlighted = run_.form() == form && run_.highlighted() == number;
  paint_field(*form, *f, highlighted ? f->current_attr : f->normal_attr);
  return 1;
}

}  // namespace racelog::forms
