// The moves between fields: each key function sets the exit code that
// says how the current field is left and the field to go to.
#include "forms/run/form.h"
#include "forms/run/form_run.h"
#include "forms/screen/display.h"

namespace racelog::forms {

int FormRun::next_unskipped(int from) const {
  for (int n = from + 1; n < field_count(); ++n) {
    if (!form_->field(n)->skipped()) return n;
  }
  return -1;
}

int FormRun::prev_unskipped(int from) const {
  for (int n = from - 1; n >= 0; --n) {
    if (!form_->field(n)->skipped()) return n;
  }
  return -1;
}

// Up (back) or Down: the field on the nearest other screen row that takes
// input, chosen by how it overlaps the current field's columns.
int FormRun::row_scan(bool back) const {
  const int current = form_->current_field;
  const Field& c = cur();
  const int step = back ? -1 : 1;
  int i = current + step;
  while (i >= 0 && i < field_count() && (form_->field(i)->skipped() || form_->field(i)->row == c.row))
    i += step;
  if (i < 0 || i >= field_count()) return current;

  const int row = form_->field(i)->row;
  int from = i;
  if (back) {
    // Back to the start of the unbroken run of fields on that row.
    while (from > 0 && form_->field(from - 1)->row == row) --from;
    while (form_->field(from)->skipped()) ++from;
  }
  int remembered = -1;
  for (int k = from; k < field_count() && form_->field(k)->row == row; ++k) {
    const Field& f = *form_->field(k);
    if (!f.skipped() && f.col < c.col + c.width()) remembered = k;
    if (f.col + f.width() > c.col) break;
  }
  return remembered >= 0 ? remembered : from;
}

int FormRun::kdnfld() {
  const int next = next_unskipped(form_->current_field);
  if (next < 0 && form_->has(kFormEndAfterLast)) {
    set_exit(kExitEnd, form_->current_field);
  } else {
    set_exit(kExitNext, next < 0 ? form_->current_field : next);
  }
  return 1;
}

int FormRun::kdpfld() {
  const int prev = prev_unskipped(form_->current_field);
  set_exit(kExitPrevious, prev < 0 ? form_->current_field : prev);
  return 1;
}

int FormRun::kdfirst() {
  const int first = next_unskipped(-1);
  const int current = form_->current_field;
  set_exit(kExitFirst, first >= 0 && first < current ? first : current);
  return 1;
}

int FormRun::kdlast() {
  const int last = prev_unskipped(field_count());
  const int current = form_->current_field;
  set_exit(kExitLast, last > current ? last : current);
  return 1;
}

int FormRun::kdup() {
  if (!form_->has(kFormUpDownByRow)) return kdpfld();
  set_exit(kExitAbove, row_scan(true));
  return 1;
}

int FormRun::kddn() {
  if (!form_->has(kFormUpDownByRow)) return kdnfld();
  set_exit(kExitBelow, row_scan(false));
  return 1;
}

// Left and Right: one input position along the field; at its end, or
// always in a right-entry field, the neighbouring field under
// kFormLeftRightLeave, else the bell.
int FormRun::step_in_field(bool forward) {
  const Field& f = cur();
  const int to = f.right_entry() ? -1 : (forward ? f.next_input(pos_) : f.prev_input(pos_));
  if (to >= 0) {
    pos_ = to;
    clear_pending_ = false;
    past_end_ = false;
  } else if (form_->has(kFormLeftRightLeave)) {
    return forward ? kdnfld() : kdpfld();
  } else {
    refuse();
  }
  return 1;
}

int FormRun::kdleft() { return step_in_field(false); }

int FormRun::kdright() { return step_in_field(true); }

int FormRun::kdexit() {
  set_exit(kExitEnd, form_->current_field);
  return 1;
}

int FormRun::kdabort() {
  set_exit(kExitAbandon, form_->current_field);
  return 1;
}

KeyFunction FormRun::function_for(KeyAction action) {
  // Small enough for std::function to hold in place: the run copies the
  // function on every key. Outside a run there is no current field to act on.
  return [this, action]() { return form_ ? dispatch(action) : 0; };
}

int FormRun::dispatch(KeyAction action) {
  switch (action) {
    case KeyAction::Help:
      return kdhelp();
    case KeyAction::List:
      return kdlist();
    case KeyAction::Undo:
      return kdundo();
    case KeyAction::ClearField:
      return kdclfld();
    case KeyAction::ClearToEnd:
      return kdcleof();
    case KeyAction::BeginField:
      return kdbegfld();
    case KeyAction::EndField:
      return kdendfld();
    case KeyAction::Exit:
      return kdexit();
    case KeyAction::Abort:
      return kdabort();
    case KeyAction::NextField:
      return kdnfld();
    case KeyAction::FieldBelow:
      return kddn();
    case KeyAction::PreviousField:
      return kdpfld();
    case KeyAction::FieldAbove:
      return kdup();
    case KeyAction::FirstField:
      return kdfirst();
    case KeyAction::LastField:
      return kdlast();
    case KeyAction::Left:
      return kdleft();
    case KeyAction::Right:
      return kdright();
    case KeyAction::Insert:
      return kdins();
    case KeyAction::Delete:
      return kddel();
    case KeyAction::Backspace:
      return kdbacksp();
    case KeyAction::CtrlHome:
    case KeyAction::CtrlEnd:
    case KeyAction::CtrlPgUp:
    case KeyAction::CtrlPgDn:
      return kdbell();
    case KeyAction::Typing:
      return kdprtch();
  }
  return 0;
}

}  // namespace racelog::forms
