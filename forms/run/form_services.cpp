/*
 * Ties one terminal's display, key table and form run together behind the calls a program makes.
 * Most calls pass straight to the display, while the value calls work on a field's text and option
 * bits, which the run also reads and sets. Reading checks or rewrites the text before converting
 * it into the caller's variable; updating turns a value into text, flags the field and repaints
 * it. Those calls ask the run which form, field and highlight are current, so key functions and
 * callbacks can use them in mid-run.
 */
#include "forms/run/form_services.h"

#include "forms/field/field.h"
#include "forms/field/field_value.h"
#include "forms/field/number_value.h"
#include "forms/run/form.h"
#include "forms/screen/display.h"
#include "forms/screen/terminal.h"

namespace racelog::forms {

namespace {

// Whether leaving the field shows its entry again in display form.
bool rewritten_on_leaving(const Field& f) {
  // An entry nobody changed is left as it stands; a changed date counts whatever its options say.
  return (f.options & kFieldChanged) && (rewrites_on_leaving(f.options) || f.kind() == ValueKind::Date);
}

// Callers pass values as void pointers, so this match must hold before one is read or written
// through. A type without info matches nothing.
bool bound_as(const Field& f, ValueStorage storage) {
  const FieldTypeInfo* info = field_type_info(f.type);
  return info && info->storage == storage;
}

}  // namespace

static_assert(FormServices::kMaxPrintf == Display::kMaxPrintf);

// run_ is given key_table_ before that member is constructed, which works because FormRun's
// constructor only binds the reference. The table's callback calls into run_, so run_ must stay
// declared ahead of it.
FormServices::FormServices(Terminal& terminal)
    : terminal_(terminal),
      display_(std::make_unique<Display>(terminal)),
      run_(*display_, key_table_),
      key_table_([this](KeyAction action) { return run_.function_for(action); }) {}

// Defined here because the header only declares Display, and unique_ptr needs the complete type to
// delete it.
FormServices::~FormServices() = default;

bool FormServices::init_forms() { return display_->init(); }

void FormServices::csr_hide() { display_->csr_hide(); }
void FormServices::csr_show() { display_->csr_show(); }
void FormServices::csr_move(int row, int col) { display_->screen().set_cursor(row, col); }

Window& FormServices::base_window() { return display_->base_window(); }
bool FormServices::defs_wn(Window& w, int row, int col, int rows, int cols, Border border) {
  return display_->defs_wn(w, row, col, rows, cols, border);
}
bool FormServices::set_wn(Window& w) { return display_->set_wn(w); }
bool FormServices::unset_wn(Window& w) { return display_->unset_wn(w); }
bool FormServices::cl_wn(Window& w) { return display_->cl_wn(w); }

int FormServices::v_printf(Window& w, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = display_->v_vprintf(w, format, args);
  va_end(args);
  return n;
}

void FormServices::refresh() { display_->present(); }
int FormServices::screen_rows() const { return display_->terminal().rows(); }
void FormServices::msg_line(std::string_view text) { display_->show_message_line(text); }

int FormServices::read_key() { return display_->read_key(); }
void FormServices::bell() { display_->bell(); }
void FormServices::interrupt_as_key(bool on) { terminal_.take_interrupt_as_key(on); }

void FormServices::sf_attr(int normal, int current, Field* field) {
  if (!field) return;
  field->normal_attr = normal;
  field->current_attr = current;
}

void FormServices::sf_name(std::string_view name, Field* field) {
  if (field) field->name = name;
}

void FormServices::sf_entry(FieldFunction fn, Field* field) {
  if (field) field->entry_fn = std::move(fn);
}

void FormServices::sf_exit(FieldFunction fn, Field* field) {
  if (field) field->exit_fn = std::move(fn);
}

Field* FormServices::f_field(int number, const Form* form) const {
  return form ? form->field(number) : nullptr;
}

int FormServices::fld_fits(int number, const Form* form) const {
  const Field* f = f_field(number, form);
  if (!f) return -1;
  return bound_text(*f) ? 1 : 0;
}

// Neither the text nor the options change, so a later store still converts the entry and not the
// stars.
int FormServices::fld_stars(int number, Form* form) {
  const Field* f = f_field(number, form);
  if (!f || !form->shown) return 0;
  const std::string stars(static_cast<size_t>(f->width()), '*');
  display_->put_text(form->screen_row(*f), form->screen_col(*f), stars, f->normal_attr);
  return 1;
}

// An update to a skipped field sets kFieldChanged too but does not count here. A run ended by F10
// clears the bit as it stores; after Esc it remains until the form is shown again.
bool FormServices::fm_changed(const Form* form) const {
  if (!form) return false;
  for (const auto& field : form->fields)
    if (!field->skipped() && (field->options & kFieldChanged)) return true;
  return false;
}

std::optional<std::string> FormServices::leaving_text() const {
  const Form* form = run_.form();
  const Field* cur = form ? form->field(form->current_field) : nullptr;
  // The validated bit is tested first: a row of stars standing for a value too wide carries it,
  // and so is neither checked nor rewritten.
  if (!cur || (cur->options & kFieldValidated) || check_field(*cur) || !rewritten_on_leaving(*cur))
    return std::nullopt;
  return rewrite_entry(cur->type, cur->text, cur->picture, cur->options);
}

// Works on a const field and sets no validated bit, so really leaving the field afterwards runs
// the checks again.
int FormServices::fld_leave_check() {
  const Form* form = run_.form();
  const Field* cur = form ? form->field(form->current_field) : nullptr;
  if (!cur || (cur->options & kFieldValidated)) return 1;
  if (const char* message = check_field(*cur)) {
    bell();
    msg_line(message);
    return 0;
  }
  if (rewritten_on_leaving(*cur)) {
    const std::optional<std::string> text = leaving_text();
    // A width of 6 and a rewritten text of 7 characters gives 0, with the message but no bell.
    if (!text || static_cast<int>(text->size()) != cur->width()) {
      msg_line(kMsgValueTooLarge);
      return 0;
    }
  }
  return 1;
}

int FormServices::peek_value(void* value, ValueStorage storage, int number, Form* form) {
  const Field* f = f_field(number, form);
  if (!f || !value || !bound_as(*f, storage)) return 0;
  std::optional<std::string> text;
  // Only the current field can hold an entry not yet rewritten; others are converted from their
  // text as it is.
  if (run_.form() == form && form->current_field == number) text = leaving_text();
  // A rewritten text of the wrong width is dropped and the raw entry converted instead.
  const bool settled = text && static_cast<int>(text->size()) == f->width();
  return store_value(f->type, settled ? *text : f->text, value, f->picture, f->options) ? 1 : 0;
}

int FormServices::fm_proc(int start, Form* form) {
  if (!form) return kExitRunFailed;
  return run_.run(start, *form);
}

KeyFunction FormServices::key_fn(int key) const {
  const KeyFunction* fn = key_table_.find(key);
  return fn ? *fn : KeyFunction{};
}

int FormServices::current_field() const {
  const Form* f = run_.form();
  return f ? f->current_field : -1;
}

void FormServices::paint_field(const Form& form, const Field& field, int attr) {
  forms::paint_field(*display_, form, field, attr);
}

int FormServices::get_value(void* value, ValueStorage storage, int number, Form* form) {
  Field* f = form ? form->field(number) : nullptr;
  if (!f || !value || !form->shown || !bound_as(*f, storage)) return 0;
  // Runs even when the field is already flagged validated.
  if (check_field(*f)) return 0;
  // A choice comes back as the list spells it, as leaving the field shows it.
  const std::optional<std::string> choice = settled_choice_text(*f);
  return store_value(f->type, choice ? *choice : f->text, value, f->picture, f->options) ? 1 : 0;
}

int FormServices::update_value(const void* value, ValueStorage storage, int number, Form* form) {
  Field* f = form ? form->field(number) : nullptr;
  if (!f || !value || !form->shown || !bound_as(*f, storage)) return 0;
  std::optional<std::string> shown = display_value(f->type, value, f->picture, f->options);
  // Tested before anything is assigned, so a refused value leaves text, flags and screen alone.
  if (!shown || static_cast<int>(shown->size()) != f->width()) return 0;
  f->text = std::move(*shown);
  // Clearing the validated bit matters because leaving the field and F10 both skip the checks
  // while it is set.
  f->options = static_cast<OptionWord>((f->options | kFieldChanged) & ~kFieldValidated);
  form->options &= static_cast<OptionWord>(~kFormUnchanged);
  // The highlight decides, not current_field: an exit function runs after the highlight is reset
  // to -1, so its update to the field being left is painted in the normal attribute.
  const bool highlighted = run_.form() == form && run_.highlighted() == number;
  paint_field(*form, *f, highlighted ? f->current_attr : f->normal_attr);
  return 1;
}

}  // namespace racelog::forms
