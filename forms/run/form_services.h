// forms/run, over forms/screen and forms/field: the form, the key table,
// the form run with its editing and moving keys, and the definition calls;
// this header is what the program uses.
//
// The form services: windows, forms and their fields, the key table and
// the form run, over one terminal. All of the forms layer's state lives in
// one FormServices, so that a test can make a fresh one.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forms/screen/display.h"
#include "forms/field/field.h"
#include "forms/run/form.h"
#include "forms/run/form_run.h"
#include "forms/run/key_table.h"
#include "forms/field/options.h"
#include "forms/screen/terminal.h"
#include "forms/screen/window.h"

namespace racelog::forms {

class FormServices {
 public:
  explicit FormServices(Terminal& terminal);
  FormServices(const FormServices&) = delete;
  FormServices& operator=(const FormServices&) = delete;

  // Sets up the screen, the full-screen base window (no border, logical
  // attribute 1) and the message line. False when the terminal cannot
  // show them; the caller reports it and exits with status 1.
  bool init_forms();

  // The cursor outside form runs (a run shows it in the current field).
  void csr_hide() { display_.csr_hide(); }
  void csr_show() { display_.csr_show(); }

  // Windows (see Display): define, show, remove, blank, write.
  Window& base_window() { return display_.base_window(); }
  bool defs_wn(Window& w, int row, int col, int rows, int cols, Border border) {
    return display_.defs_wn(w, row, col, rows, cols, border);
  }
  bool set_wn(Window& w) { return display_.set_wn(w); }
  bool unset_wn(Window& w) { return display_.unset_wn(w); }
  bool cl_wn(Window& w) { return display_.cl_wn(w); }
  int v_printf(Window& w, const char* format, ...) __attribute__((format(printf, 3, 4)));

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

  // The form key table: binds key to fn (an empty fn unbinds, freeing the
  // slot; a new key takes the first free slot). 1, or 0 when full.
  KeyTable& key_table() { return key_table_; }
  int _cpfitbl(int key, KeyFunction fn, KeyTable& table) { return table.bind(key, std::move(fn)); }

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

  // One key (form services' codes: character code, or negative scan
  // code; 0 when no key can come any more), after drawing the screen.
  int read_key() { return display_.read_key(); }
  void bell() { display_.bell(); }

  Display& display() { return display_; }
  const Display& display() const { return display_; }
  Terminal& terminal() { return terminal_; }

  // Draws field number of form in the given logical attribute.
  void paint_field(const Form& form, const Field& field, int attr);

 private:
  Field* add_field(int row, int col, const char* prompt, int fcol, std::string_view picture, int type,
                   BoundVariable var, Form* form);
  int get_value(void* value, ValueStorage storage, int number, Form* form);
  int update_value(const void* value, ValueStorage storage, int number, Form* form);

  Terminal& terminal_;
  Display display_;
  // The run keeps references to the display and the key table; the key
  // table's standard functions call into the run, so the run comes first
  // and the table is filled from it.
  FormRun run_;
  KeyTable key_table_;
  std::vector<std::unique_ptr<Form>> forms_;
};

}  // namespace racelog::forms
