// The form run: showing the form, processing one field at a time until a
// key function asks to leave it, the checks and rewriting on leaving,
// and ending the run with F10 or Esc.
#include "forms/run/form_run.h"

#include <new>
#include <utility>
#include <vector>

#include "forms/field/field_value.h"
#include "forms/field/number_value.h"
#include "forms/run/form.h"
#include "forms/screen/display.h"

namespace racelog::forms {

namespace {

// A choice typed as it came to mind (in other letters, with blanks around
// it, or as the start of one choice) is shown, and so stored, as the list
// spells it.
void settle_choice(Form& form, Field& f) {
  std::optional<std::string> text = settled_choice_text(f);
  if (!text || *text == f.text) return;
  f.text = std::move(*text);
  f.options |= kFieldChanged;
  form.options = clear_bits(form.options, kFormUnchanged);
}

}  // namespace

Field& FormRun::cur() { return *form_->fields[static_cast<std::size_t>(form_->current_field)]; }

const Field& FormRun::cur() const { return *form_->fields[static_cast<std::size_t>(form_->current_field)]; }

int FormRun::field_count() const { return form_->field_count(); }

void FormRun::paint(int number, int attr) { paint_field(display_, *form_, *form_->field(number), attr); }

void FormRun::refuse() { display_.bell(); }

void FormRun::show_message(const char* text) { display_.show_message_line(text); }

void FormRun::start_edit_state() {
  const Field& f = cur();
  pos_ = f.right_entry() ? f.last_input() : f.first_input();
  insert_ = false;
  clear_pending_ = true;
  past_end_ = false;
  exit_code_ = kExitStay;
  target_ = form_->current_field;
}

void FormRun::place_cursor() {
  const Field& f = cur();
  display_.set_form_cursor(form_->screen_row(f), form_->screen_col(f, pos_),
                           insert_ ? CursorShape::Block : CursorShape::Normal);
}

int FormRun::run(int start, Form& form) {
  if (form_ || form.fields.empty() || start < 0) return kExitRunFailed;
  int code = kExitRunFailed;
  try {
    code = show_and_process(start, form);
  } catch (const std::bad_alloc&) {
    // Running short of memory anywhere in the run ends it like any failure.
  }
  if (code == kExitRunFailed) {
    // The form stays on the screen, nothing is stored.
    highlighted_ = -1;
    form.current_field = -1;
    display_.end_form_cursor();
    form_ = nullptr;
  }
  return code;
}

int FormRun::show_and_process(int start, Form& form) {
  Display& d = display_;
  if (!form.window.shown && !d.set_wn(form.window)) return kExitRunFailed;
  form_ = &form;
  form.shown = true;
  form.options |= kFormUnchanged;

  for (const FormText& t : form.texts) {
    d.put_text(form.window.text_row() + t.row, form.window.text_col() + t.col, t.text, t.attr);
  }
  for (auto& f : form.fields) f->options = clear_bits(f->options, kFieldChanged | kFieldValidated);
  for (int n = 0; n < field_count(); ++n) {
    Field& f = *form.field(n);
    std::optional<std::string> text = bound_text(f);
    if (text) {
      f.text = std::move(*text);
    } else {
      // A bound value the field cannot show: a row of '*'. Unless it is
      // edited it stays as it is, unchecked and not stored.
      f.text = overflow_text(f);
      f.options |= kFieldValidated;
    }
    paint(n, f.normal_attr);
  }

  int number = start < field_count() ? start : field_count() - 1;
  if (form.field(number)->skipped()) {
    int next = next_unskipped(number);
    if (next < 0) next = prev_unskipped(number);
    if (next < 0) return kExitRunFailed;
    number = next;
  }

  for (;;) {
    form.current_field = number;
    const Leave how = process_field();
    if (how == Leave::Abandoned) {
      take_down();
      return kExitAbandon;
    }
    if (how == Leave::Ended) {
      const Finish done = finish_run();
      if (done == Finish::Done) {
        take_down();
        return kExitEnd;
      }
      if (done == Finish::Failed) return kExitRunFailed;
      number = form.current_field;  // the field to go on with
      continue;
    }
    if (how == Leave::Failed) return kExitRunFailed;
    number = resolve_target(target_);
  }
}

int FormRun::resolve_target(int target) const {
  const int count = field_count();
  if (target >= count) target = count - 1;
  if (target < 0) target = 0;
  if (!form_->field(target)->skipped()) return target;
  int n = next_unskipped(target);
  if (n < 0) n = prev_unskipped(target);
  return n < 0 ? form_->current_field : n;
}

FormRun::Leave FormRun::process_field() {
  Display& d = display_;
  const int number = form_->current_field;
  highlighted_ = number;
  paint(number, cur().current_attr);
  start_edit_state();
  if (cur().entry_fn) {
    const FieldFunction entry = cur().entry_fn;  // a copy: the callback may replace it
    if (!entry()) return Leave::Failed;
  }

  for (;;) {
    place_cursor();
    const int key = d.read_key();
    if (key == key::kNone) return Leave::Failed;  // no key can come any more
    if (d.message_line_shown()) d.clear_message_line();
    key_ = key;
    exit_code_ = kExitStay;
    target_ = number;
    const KeyFunction* bound = keys_.find(key);
    if (bound && *bound) {
      const KeyFunction fn = *bound;  // a copy: the function may rebind its key
      if (!fn()) return Leave::Failed;
    } else {
      refuse();
    }

    const int code = exit_code_;
    if (code == kExitRunFailed) return Leave::Failed;
    if (code < kExitRunFailed || code > kExitBelow || code == kExitStay) continue;
    if (code != kExitAbandon && !leave_checks()) continue;

    highlighted_ = -1;
    paint(number, cur().normal_attr);
    if (code == kExitAbandon) return Leave::Abandoned;
    if (cur().exit_fn) {
      const FieldFunction exit = cur().exit_fn;
      if (!exit()) return Leave::Failed;
    }
    return code == kExitEnd ? Leave::Ended : Leave::Moved;
  }
}

bool FormRun::leave_checks() {
  Field& f = cur();
  if (f.options & kFieldValidated) return true;
  try {
    if (const char* message = check_field(f)) {
      refuse();
      show_message(message);
      exit_code_ = kExitStay;
      return false;
    }
    f.options |= kFieldValidated;
    settle_choice(*form_, f);
    // A date is shown again with two-digit parts, though its separators
    // keep it from the rewriting of other fields.
    const bool stays_blank = blank_stands_for_zero(f) && blank_entry(f.text, f.picture.text());
    if ((f.options & kFieldChanged) && !stays_blank &&
        (rewrites_on_leaving(f.options) || f.kind() == ValueKind::Date)) {
      std::optional<std::string> text = rewrite_entry(f.type, f.text, f.picture, f.options);
      if (!text || static_cast<int>(text->size()) != f.width()) {
        // Not validated either: leaving again meets the same refusal
        // instead of keeping a text the field cannot show.
        f.options = clear_bits(f.options, kFieldValidated);
        show_message(kMsgValueTooLarge);
        exit_code_ = kExitStay;
        return false;
      }
      f.text = std::move(*text);
    }
  } catch (const std::bad_alloc&) {
    f.options = clear_bits(f.options, kFieldValidated);
    refuse();
    show_message(kMsgNoMemory);
    exit_code_ = kExitStay;
    return false;
  }
  return true;
}

FormRun::Finish FormRun::finish_run() {
  for (int n = 0; n < field_count(); ++n) {
    Field& f = *form_->field(n);
    if (f.options & kFieldValidated) continue;
    const char* message = nullptr;
    try {
      message = check_field(f);
      if (!message) settle_choice(*form_, f);
    } catch (const std::bad_alloc&) {
      message = kMsgNoMemory;
    }
    if (message) {
      refuse();
      show_message(message);
      form_->current_field = n;
      return Finish::GoOn;
    }
    f.options |= kFieldValidated;
  }
  if (form_->has(kFormConfirmExit)) {
    const Finish answer = confirm_exit();
    if (answer != Finish::Done) return answer;
  }
  store_changed();
  return Finish::Done;
}

FormRun::Finish FormRun::confirm_exit() {
  Display& d = display_;
  const std::string_view question = kMsgConfirmExit;
  d.show_message_line(question);
  for (;;) {
    d.set_form_cursor(d.message_line_row(), static_cast<int>(question.size()), CursorShape::Normal);
    const int key = d.read_key();
    if (key == key::kNone) return Finish::Failed;
    if (key == 'y' || key == 'Y' || key == 'n' || key == 'N') {
      d.clear_message_line();
      return (key == 'y' || key == 'Y') ? Finish::Done : Finish::GoOn;
    }
    refuse();
  }
}

void FormRun::store_changed() {
  // Every value is converted before any variable is written, so that
  // running short of memory part-way stores nothing.
  std::vector<std::pair<Field*, StoredValue>> values;
  values.reserve(form_->fields.size());
  for (auto& f : form_->fields) {
    if (f->options & (kFieldChanged | kFieldStartsBlank)) {
      values.emplace_back(f.get(), convert_for_store(f->type, f->text, f->picture, f->options));
    }
  }
  for (auto& [f, value] : values) {
    write_stored(f->type, value, f->var, f->picture.size());
    f->options = clear_bits(f->options, kFieldChanged);
  }
}

void FormRun::take_down() {
  Display& d = display_;
  if (d.message_line_shown()) d.clear_message_line();
  d.end_form_cursor();
  d.unset_wn(form_->window);
  form_->shown = false;
  form_->current_field = -1;
  highlighted_ = -1;
  if (form_->has(kFormReleaseFields)) form_->fields.clear();
  form_ = nullptr;
}

}  // namespace racelog::forms
