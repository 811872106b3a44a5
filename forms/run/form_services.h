// forms/run, over forms/screen and forms/field: the form, the key table,
// the form run with its editing and moving keys, and the definition calls;
// this header is what the program uses, and all it needs: forms and fields
// are handles that it passes back, and every field, the screen and the
// terminal are reached through the calls below.
//
// The form services: windows, forms and their fields, the key table and
// the form run, over one terminal. All of the forms layer's state lives in
// one FormServices, so that a test can make a fresh one.
#pragma once

#include <cstdarg>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/field/bound_variable.h"
#include "forms/field/options.h"
#include "forms/run/form_run.h"
#include "forms/run/key_table.h"
#include "forms/screen/key_codes.h"
#include "forms/screen/window.h"

namespace racelog::forms {

// A field is the services' own: a program names it by pointer and sets it
// through sf_opt, sf_attr, sf_name, sf_entry and sf_exit.
struct Field;

class Display;
class Terminal;
struct Form;
struct FormText;

class FormServices {
 public:
  explicit FormServices(Terminal& terminal);
  ~FormServices();
  FormServices(const FormServices&) = delete;
  FormServices& operator=(const FormServices&) = delete;

  // Sets up the screen, the full-screen base window (no border, logical
  // attribute 1) and the message line. False when the terminal cannot
  // show them; the caller reports it and exits with status 1.
  bool init_forms();

  // The cursor outside form runs (a run shows it in the current field), and
  // where it stands on the screen.
  void csr_hide();
  void csr_show();
  void csr_move(int row, int col);

  // Windows (see Display): define, show, remove, blank, write (at most
  // kMaxPrintf characters at a time).
  Window& base_window();
  bool defs_wn(Window& w, int row, int col, int rows, int cols, Border border);
  bool set_wn(Window& w);
  bool unset_wn(Window& w);
  bool cl_wn(Window& w);
  static constexpr int kMaxPrintf = 132;
  int v_printf(Window& w, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The screen as the terminal shows it: drawn now, and the rows it shows
  // (kFewestRows and up; the row kRowLeftOutOfFewest is left out at the
  // fewest).
  void refresh();
  int screen_rows() const;
  // The message line (code page 437): shown until the next key of a form
  // run, or until the next message.
  void msg_line(std::string_view text);

  // Forms and fields. Rows and columns of fields and texts count from the
  // first position of the form window's text area. The services own every
  // form and field; the pointers stay valid for the life of the services
  // (a form's fields are released after its run only under
  // kFormReleaseFields).

  // A new empty form in its own save-under window (attribute attr for the
  // text area and the border), or null when the window does not fit or
  // memory runs short.
  Form* fm_def(int row, int col, int rows, int cols, int attr, Border border);
  // on = 1 sets, 0 clears the bits of mask.
  void sfm_opt(OptionWord mask, int on, Form* form);
  static std::string def_pic(char ch, int n);
  // Appends a field (numbered from 0 in definition order) with picture at
  // row, fcol, and the prompt (if not null) as a text at row, col. type is
  // one of the field types of options.h, var the variable named there
  // (kFieldTypeString: a char buffer of width + 1; kFieldTypeDouble: a
  // double). The field starts with its type's options and the bits
  // that the picture sets. Null when the picture does not suit the type,
  // var is not of the type, the field or its prompt leaves the window, the
  // form is being run, or memory runs short.
  Field* fld_def(int row, int col, const char* prompt, int fcol, std::string_view picture, int type,
                 BoundVariable var, Form* form);
  // As fld_def, then copies the template's name, attributes, options (bar
  // the picture's bits and the state bits) and entry and exit functions.
  Field* fld_tdef(const Field* templ, int row, int col, const char* prompt, int fcol,
                  std::string_view picture, int type, BoundVariable var, Form* form);
  void sf_opt(OptionWord mask, int on, Field* field);
  // What else a program sets on a field: its logical attributes while it is
  // not current and while it is; its name (f_namnum); the functions called
  // when the cursor enters and leaves it. A null field is left alone.
  void sf_attr(int normal, int current, Field* field);
  void sf_name(std::string_view name, Field* field);
  void sf_entry(FieldFunction fn, Field* field);
  void sf_exit(FieldFunction fn, Field* field);
  // The least and greatest value that an entry of field may have, for the
  // integer, float, double and date types (dates as the number yyyymmdd:
  // 20240101). Leaving the field with a value outside them is refused with
  // "Entry must be between <min> and <max>", the bounds shown as the field
  // shows values, and the cursor stays; the same message names the range
  // for an integer outside its type, or a float that its field cannot
  // show. A blank entry passes (under kFieldRequired it is refused); it is
  // stored as 0, and where the range leaves out 0, a 0 is shown blank.
  // 1, or 0 (the field keeps what it had) for a string field, min above
  // max, a bound that is not a number, or, for an integer, a bound that is
  // not a whole number of its type, and for a date one that is not a real
  // date.
  //
  // Without a range, each limit is named the same way: an integer outside
  // its type gets "Entry must be between -128 and 127" (its type's
  // limits), a float its field cannot show the least and greatest value
  // that its picture shows (-99.999 and 999.999 for "###@###"); a
  // negative value in an unsigned field gets "Entry cannot be negative in
  // this field", and doubles keep "Field value is too large". A point, a
  // comma or an exponent typed in an integer field stays where it was
  // typed, with "Entry must be a whole number", and leaving the field is
  // refused with that message until it is mended. In a number picture a
  // comma is taken as the decimal point.
  int sf_rng(double min, double max, Field* field);
  // The texts that a string field may hold: F2 opens them in a box at the
  // field, on the choice that the field's entry names or starts (Up and
  // Down choose, Home and End go to the first and the last, letters typed
  // go to the first choice that starts with them, Backspace takes back
  // the last of them, Enter takes the choice, Esc leaves the field as it
  // was). A field with choices clears on the first character typed. An
  // entry, the blanks around it trimmed and its letters matched in either
  // case, that is a choice or starts one choice only is shown and stored
  // as the list spells that choice (gr gives "Green"), also by fld_get; an
  // entry that starts several is refused with "Entry starts more than one
  // choice (F2 lists them)", any other with "Entry is not one of the
  // choices (F2 lists them)"; a blank entry passes. An empty list takes
  // the list away (F2 then shows "No choices available"). 1, or 0 (the
  // field keeps what it had) for a field of another type, a choice that is
  // blank or longer than the field's input positions, or a list longer
  // than kMaxChoices.
  static constexpr std::size_t kMaxChoices = 100;
  int sf_lst(const std::vector<std::string>& choices, Field* field);
  // A constant text; null when it leaves the window or memory runs short.
  const FormText* ftxt_def(int row, int col, std::string_view text, int attr, Form* form);
  // Field number of the first field with this name, or -1.
  int f_namnum(std::string_view name, const Form* form) const;
  // Name of field number, or null (bad number, or a field without a name).
  const char* f_numnam(int number, const Form* form) const;
  // Field number of form, or null for a bad number.
  Field* f_field(int number, const Form* form) const;

  // The form key table: binds key to fn (an empty fn unbinds, freeing the
  // slot; a new key takes the first free slot). 1, or 0 when full.
  KeyTable& key_table() { return key_table_; }
  int _cpfitbl(int key, KeyFunction fn, KeyTable& table) { return table.bind(key, std::move(fn)); }
  // The function that key runs: its own, or the table's default (typing).
  KeyFunction key_fn(int key) const;

  // Shows the form, runs it from field start, takes it down restoring the
  // screen beneath. 7 (F10: changed fields stored into their variables),
  // 6 (Esc: nothing stored) or 0 (failure, running short of memory, or no
  // more input: nothing stored, the form stays on the screen).
  int fm_proc(int start, Form* form);

  // The form being run and its current field number (null and -1 outside
  // a run); what callbacks use to find where they are.
  Form* current_form() const { return run_.form(); }
  int current_field() const;
  // For key functions of the program: how and where the current field is
  // left (exit codes in form_run.h). Key functions that set nothing leave
  // the cursor where it was.
  void set_exit(int code, int target) { run_.set_exit(code, target); }

  // Field values while the form is shown. fld_get converts the field's
  // text as shown (a choice as the list spells it), and answers 0 for a
  // text that does not pass the field's checks (check_field: a bad date,
  // a whole number holding a point, an integer out of its range, a value
  // outside the field's range...); fld_upd shows the value in display form (in the
  // current attribute while the field is highlighted as current) and
  // marks the field changed and not validated. 1, or 0 for a bad number,
  // a form not shown, a variable of the wrong type or (fld_upd) a value
  // too wide for the field, which then keeps what it showed. value is a
  // variable of the field's type (as bound by fld_def); string buffers for
  // fld_get hold the field's width + 1 bytes.
  template <typename T>
  int fld_get(T* value, int number, Form* form) {
    return get_value(value, storage_of<T>(), number, form);
  }
  template <typename T>
  int fld_upd(const T* value, int number, Form* form) {
    return update_value(value, storage_of<T>(), number, form);
  }
  // The current field checked as leaving it would check it, for a key
  // function that takes the form as it stands without leaving the field: 1
  // when leaving would take the entry; 0 when it would refuse it, with the
  // message that leaving gives on the message line (and the bell for a
  // failed check).
  int fld_leave_check();
  // The value that field number's text stands for, unchecked, the current
  // field's text as leaving it would show it again (rewritten to display
  // form, after fld_leave_check passed); nothing on the screen changes. As
  // fld_get, 1, or 0 for a bad number or a variable of the wrong type.
  template <typename T>
  int fld_peek(T* value, int number, Form* form) {
    return peek_value(value, storage_of<T>(), number, form);
  }
  // Whether field number can show its bound value (a value too wide for it
  // shows as a row of '*'): 1, 0 when it cannot, -1 for a bad number.
  int fld_fits(int number, const Form* form) const;
  // Shows a row of '*' over a shown field, in its normal attribute, leaving
  // its text and value as they were: a value too wide for it. 1, or 0 for a
  // bad number or a form not shown.
  int fld_stars(int number, Form* form);
  // Whether a field of form that takes input (one not skipped) was edited
  // or updated since the form was shown.
  bool fm_changed(const Form* form) const;

  // One key (form services' codes: character code, or negative scan
  // code; 0 when no key can come any more), after drawing the screen.
  int read_key();
  void bell();
  // Whether Ctrl-C comes as a key (key::kCtrlC) rather than as the
  // interrupt that ends the program.
  void interrupt_as_key(bool on);

  // For the layer's own tests: the display and the terminal beneath.
  Display& display() { return *display_; }
  const Display& display() const { return *display_; }
  Terminal& terminal() { return terminal_; }

  // Draws field number of form in the given logical attribute.
  void paint_field(const Form& form, const Field& field, int attr);

 private:
  Field* add_field(int row, int col, const char* prompt, int fcol, std::string_view picture, int type,
                   BoundVariable var, Form* form);
  int get_value(void* value, ValueStorage storage, int number, Form* form);
  int update_value(const void* value, ValueStorage storage, int number, Form* form);
  int peek_value(void* value, ValueStorage storage, int number, Form* form);
  // The current field's text as leaving it would show it again, when that
  // differs from its text.
  std::optional<std::string> leaving_text() const;

  Terminal& terminal_;
  std::unique_ptr<Display> display_;
  // The run keeps references to the display and the key table; the key
  // table's standard functions call into the run, so the run comes first
  // and the table is filled from it.
  FormRun run_;
  KeyTable key_table_;
  std::vector<std::unique_ptr<Form>> forms_;
};

}  // namespace racelog::forms
