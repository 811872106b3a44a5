// The editing key functions: typing, insert and overtype, deleting,
// clearing, cursor jumps inside the field, undo, and the keys that only
// show a message or ring.
#include "forms/field/field_value.h"
#include "forms/run/form.h"
#include "forms/run/form_run.h"
#include "forms/screen/display.h"
#include "forms/field/picture.h"

namespace racelog::forms {

namespace {

char& at(Field& f, int pos) { return f.text[static_cast<std::size_t>(pos)]; }

}  // namespace

void FormRun::mark_changed() {
  Field& f = cur();
  f.options = static_cast<OptionWord>((f.options | kFieldChanged) & ~kFieldValidated);
  form_->options = static_cast<OptionWord>(form_->options & ~kFormUnchanged);
}

void FormRun::reset_cursor() {
  const Field& f = cur();
  pos_ = f.right_entry() ? f.last_input() : f.first_input();
}

void FormRun::blank_field() {
  Field& f = cur();
  for (int p = f.first_input(); p >= 0; p = f.next_input(p)) at(f, p) = ' ';
  reset_cursor();
  mark_changed();
}

bool FormRun::protected_field() {
  if (!(cur().options & kFieldProtected)) return false;
  refuse();
  show_message(kMsgProtected);
  return true;
}

int FormRun::kdprtch() {
  if (protected_field()) return 1;
  Field& f = cur();
  const int first = f.first_input();
  const int last = f.last_input();
  const int p = f.right_entry() ? last : pos_;
  const std::optional<char> c = p >= 0 ? picture_accepts(f.picture[static_cast<std::size_t>(p)], key_) : std::nullopt;
  if (!c) {
    refuse();
    return 1;
  }
  if (clear_pending_ && (f.options & kFieldClearOnFirstKey)) blank_field();

  bool full = false;
  if (f.right_entry()) {
    if (at(f, first) != ' ') {
      // Full already: the key is refused, and under auto-advance the field
      // is offered for leaving again, which repeats a failed check.
      refuse();
      if (form_->has(kFormAutoAdvance)) kdnfld();
      return 1;
    }
    for (int q = first; q != last; q = f.next_input(q)) at(f, q) = at(f, f.next_input(q));
    at(f, last) = *c;
    pos_ = last;
    full = at(f, first) != ' ';
  } else {
    if (insert_) {
      if (at(f, last) != ' ') {
        refuse();
        return 1;
      }
      for (int q = last; q != pos_; q = f.prev_input(q)) at(f, q) = at(f, f.prev_input(q));
    }
    at(f, pos_) = *c;
    const int next = f.next_input(pos_);
    if (next >= 0) {
      pos_ = next;
    } else {
      full = true;  // the cursor has moved past the last position
    }
  }
  mark_changed();
  clear_pending_ = false;
  paint(form_->current_field, f.current_attr);
  if (full && form_->has(kFormAutoAdvance)) kdnfld();
  return 1;
}

int FormRun::kdins() {
  if (protected_field()) return 1;
  const Field& f = cur();
  if (!(f.options & kFieldPurePicture) || f.right_entry()) {
    refuse();
    return 1;
  }
  insert_ = !insert_;
  clear_pending_ = false;
  return 1;
}

int FormRun::kddel() {
  if (protected_field()) return 1;
  Field& f = cur();
  if (!(f.options & kFieldPurePicture)) {
    refuse();
    return 1;
  }
  const int first = f.first_input();
  const int last = f.last_input();
  if (f.right_entry()) {
    for (int q = last; q != first; q = f.prev_input(q)) at(f, q) = at(f, f.prev_input(q));
    at(f, first) = ' ';
  } else {
    for (int q = pos_; q != last; q = f.next_input(q)) at(f, q) = at(f, f.next_input(q));
    at(f, last) = ' ';
  }
  mark_changed();
  clear_pending_ = false;
  paint(form_->current_field, f.current_attr);
  return 1;
}

int FormRun::kdbacksp() {
  if (protected_field()) return 1;
  const Field& f = cur();
  if ((f.options & kFieldPurePicture) && !f.right_entry()) {
    const int prev = f.prev_input(pos_);
    if (prev >= 0) pos_ = prev;
  }
  return kddel();  // rings for an impure picture, the cursor unmoved
}

int FormRun::kdclfld() {
  if (protected_field()) return 1;
  blank_field();
  paint(form_->current_field, cur().current_attr);
  return 1;
}

int FormRun::kdcleof() {
  if (protected_field()) return 1;
  Field& f = cur();
  if (f.right_entry()) {
    blank_field();
  } else {
    for (int q = pos_; q >= 0; q = f.next_input(q)) at(f, q) = ' ';
    mark_changed();
  }
  paint(form_->current_field, f.current_attr);
  return 1;
}

// F7 and F8: the cursor to the field's first or last position.
int FormRun::jump_in_field(bool to_end) {
  const Field& f = cur();
  if (f.right_entry()) {
    refuse();
    return 1;
  }
  pos_ = to_end ? f.last_input() : f.first_input();
  clear_pending_ = false;
  return 1;
}

int FormRun::kdbegfld() { return jump_in_field(false); }

int FormRun::kdendfld() { return jump_in_field(true); }

int FormRun::kdundo() {
  if (protected_field()) return 1;
  Field& f = cur();
  std::optional<std::string> text = bound_text(f);
  if (!text) {
    refuse();
    return 1;
  }
  f.text = std::move(*text);
  f.options = static_cast<OptionWord>(f.options & ~(kFieldChanged | kFieldValidated));
  start_edit_state();
  paint(form_->current_field, f.current_attr);
  return 1;
}

int FormRun::kdlist() {
  show_message(kMsgNoChoices);
  return 1;
}

int FormRun::kdhelp() {
  show_message(kMsgHelp);
  return 1;
}

int FormRun::kdbell() {
  refuse();
  return 1;
}

}  // namespace racelog::forms
