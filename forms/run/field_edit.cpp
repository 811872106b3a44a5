// The editing key functions: typing, insert and overtype, deleting,
// clearing, cursor jumps inside the field, undo, and the keys that only
// show a message or ring.
#include "forms/field/date_value.h"
#include "forms/field/field_type.h"
#include "forms/field/field_value.h"
#include "forms/field/integer_value.h"
#include "forms/field/picture.h"
#include "forms/field/string_value.h"
#include "forms/run/form.h"
#include "forms/run/form_run.h"
#include "forms/screen/display.h"

namespace racelog::forms {

namespace {

char& at(Field& f, int pos) { return f.text[static_cast<std::size_t>(pos)]; }

bool date_field(const Field& f) { return f.kind() == ValueKind::Date && !f.right_entry(); }

// A field with a list of choices clears on the first key typed, as number
// fields do, so that a choice typed over another is never merged with it.
bool clears_on_first_key(const Field& f) { return (f.options & kFieldClearOnFirstKey) || !f.choices.empty(); }

bool part_blank(const Field& f, const DatePart& part) {
  for (std::size_t i = part.begin; i < part.end; ++i) {
    if (f.text[i] != ' ') return false;
  }
  return true;
}

}  // namespace

std::pair<int, int> FormRun::edit_span() const {
  const Field& f = cur();
  if (date_field(f)) {
    if (const auto part = date_part_at(date_order_of(f.type), static_cast<std::size_t>(pos_))) {
      return {static_cast<int>(part->begin), static_cast<int>(part->end) - 1};
    }
  }
  return {f.first_input(), f.last_input()};
}

// A separator typed in a date closes the month or day being typed: its
// digits take two positions with a leading zero and the cursor goes on to
// the next part. Typed at the start of a part, it ends the part before
// (1/, then / after 12 both go on from the day). A year is never padded:
// a separator inside it, or with nothing typed before it, rings.
int FormRun::close_date_part_key() {
  Field& f = cur();
  const DateOrder order = date_order_of(f.type);
  const auto here = date_part_at(order, static_cast<std::size_t>(pos_));
  if (!here) {
    refuse();
    return 1;
  }
  DatePart part = *here;
  int next = -1;  // where the cursor goes
  if (static_cast<std::size_t>(pos_) == part.begin) {
    const auto before = part.begin >= 2 ? date_part_at(order, part.begin - 2) : std::nullopt;
    if (!before || part_blank(f, *before) || !part_blank(f, part)) {
      refuse();
      return 1;
    }
    part = *before;
    next = pos_;
  }
  const bool year = part.end - part.begin == 4;
  std::optional<std::string> text = close_date_part(f.text, part);
  if (!text || (year && *text != f.text)) {
    refuse();
    return 1;
  }
  f.text = std::move(*text);
  if (next < 0) next = f.next_input(static_cast<int>(part.end) - 1);
  after_edit();
  if (next >= 0) {
    pos_ = next;
  } else {
    pos_ = f.last_input();
    past_end_ = form_->has(kFormAutoAdvance);
    if (past_end_) kdnfld();  // the last part closed: the date is typed full
  }
  return 1;
}

void FormRun::mark_changed() {
  Field& f = cur();
  f.options = clear_bits(f.options, kFieldValidated);
  f.options |= kFieldChanged;
  form_->options = clear_bits(form_->options, kFormUnchanged);
}

void FormRun::after_edit() {
  mark_changed();
  clear_pending_ = false;
  paint(form_->current_field, cur().current_attr);
}

void FormRun::reset_cursor() {
  const Field& f = cur();
  pos_ = f.right_entry() ? f.last_input() : f.first_input();
  past_end_ = false;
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

namespace {

// A point, a comma or an exponent mark typed in a whole number: kept where
// the person can see it, so that nothing typed around it merges, and
// refused with kMsgWholeNumber until it is mended.
bool not_whole_key(int key) { return key == '.' || key == ',' || key == 'e' || key == 'E'; }

}  // namespace

int FormRun::kdprtch() {
  if (protected_field()) return 1;
  Field& f = cur();
  if (date_field(f) && date_separator_key(key_)) return close_date_part_key();
  const int first = f.first_input();
  const int last = f.last_input();
  const int p = f.right_entry() ? last : pos_;
  std::optional<char> c =
      p >= 0 ? picture_accepts(f.picture[static_cast<std::size_t>(p)], key_) : std::nullopt;
  const bool not_whole = !c && p >= 0 && f.kind() == ValueKind::Integer && not_whole_key(key_) &&
                         picture_accepts(f.picture[static_cast<std::size_t>(p)], '0');
  if (not_whole) c = static_cast<char>(key_);
  if (!c) {
    refuse();
    return 1;
  }
  // A field typed full under auto-advance whose leaving was refused, its
  // cursor past the last position: nothing more goes in (the last
  // character is never typed over), and the field is offered for leaving
  // again, which repeats the failed check.
  const bool was_full =
      f.right_entry() ? at(f, first) != ' ' && !(clear_pending_ && clears_on_first_key(f)) : past_end_;
  if (was_full) {
    refuse();
    if (form_->has(kFormAutoAdvance)) kdnfld();
    return 1;
  }
  if (clear_pending_ && clears_on_first_key(f)) blank_field();

  bool full = false;
  if (f.right_entry()) {
    for (int q = first; q != last; q = f.next_input(q)) at(f, q) = at(f, f.next_input(q));
    at(f, last) = *c;
    pos_ = last;
    full = at(f, first) != ' ';
  } else {
    if (insert_) {
      // Within a date's part: its separators never move.
      const int span_last = edit_span().second;
      if (at(f, span_last) != ' ') {
        refuse();
        return 1;
      }
      for (int q = span_last; q != pos_; q = f.prev_input(q)) at(f, q) = at(f, f.prev_input(q));
    }
    at(f, pos_) = *c;
    const int next = f.next_input(pos_);
    if (next >= 0) {
      pos_ = next;
    } else {
      full = true;  // the cursor has moved past the last position
      // Under auto-advance the field is left now; where leaving is
      // refused, the cursor stays past the end. Without it the cursor
      // stays on the last position, and the next key types over it.
      past_end_ = form_->has(kFormAutoAdvance);
    }
  }
  after_edit();
  if (full && form_->has(kFormAutoAdvance)) {
    kdnfld();  // a whole number's check, failing, then rings and says why
  } else if (not_whole) {
    refuse();
    show_message(kMsgWholeNumber);
  }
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
  past_end_ = false;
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
    // Within a date's part: its separators never move.
    const int span_last = edit_span().second;
    for (int q = pos_; q != span_last; q = f.next_input(q)) at(f, q) = at(f, f.next_input(q));
    at(f, span_last) = ' ';
  }
  past_end_ = false;
  after_edit();
  return 1;
}

int FormRun::kdbacksp() {
  if (protected_field()) return 1;
  const Field& f = cur();
  // On a date's last position holding a digit, as after F8, the digit
  // under the cursor goes: the cursor stands after the text.
  // So it does in any field typed full.
  const bool delete_here = past_end_ || (date_field(f) && pos_ == f.last_input() && at(cur(), pos_) != ' ');
  if ((f.options & kFieldPurePicture) && !f.right_entry() && !delete_here) {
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
    past_end_ = false;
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
  past_end_ = false;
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
  f.options = clear_bits(f.options, kFieldChanged | kFieldValidated);
  start_edit_state();
  paint(form_->current_field, f.current_attr);
  return 1;
}

int FormRun::kdlist() {
  Field& f = cur();
  if (f.choices.empty()) {
    show_message(kMsgNoChoices);
    return 1;
  }
  if (protected_field()) return 1;
  std::size_t index = 0;
  switch (choose(f, index)) {
    case Choice::NoInput:
      return 0;
    case Choice::Left:
      return 1;
    case Choice::Taken:
      break;
  }
  f.text = string_display(f.choices[index], f.picture, f.options);
  reset_cursor();
  after_edit();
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
