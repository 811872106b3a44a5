// The run of a form: showing it, processing its fields one at a time
// with the key table, and ending it. It draws, rings and reads keys
// through the display and looks keys up in the key table, both lent by
// its owner (FormServices); one run at a time.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "forms/run/key_table.h"
#include "forms/screen/key_codes.h"

namespace racelog::forms {

class Display;
struct Form;
struct Field;

// Exit codes: how a key function asks the run to leave the current field.
inline constexpr int kExitRunFailed = 0;  // the run ends, having failed
inline constexpr int kExitNext = 1;
inline constexpr int kExitPrevious = 2;
inline constexpr int kExitFirst = 3;
inline constexpr int kExitLast = 4;
inline constexpr int kExitStay = 5;
inline constexpr int kExitAbandon = 6;  // Esc: nothing stored
inline constexpr int kExitEnd = 7;      // F10: checks, then store
inline constexpr int kExitAbove = 8;
inline constexpr int kExitBelow = 9;

inline constexpr const char* kMsgProtected = "This is a protected field - no edit privileges";
inline constexpr const char* kMsgNoChoices = "No choices available";
inline constexpr const char* kMsgNoMemory = "Insufficient memory to perform field validation";
inline constexpr const char* kMsgConfirmExit = "Do you want to exit this form [y/n] ";
inline constexpr const char* kMsgHelp =
    "Tab/Enter next  Shift-Tab previous  F3 undo  F5 clear  F10 done  Esc cancel";

class FormRun {
 public:
  FormRun(Display& display, const KeyTable& keys) : display_(display), keys_(keys) {}
  FormRun(const FormRun&) = delete;
  FormRun& operator=(const FormRun&) = delete;

  // fm_proc: 7 (ended, changed fields stored), 6 (abandoned) or 0
  // (failure, running short of memory, or no more input; the form stays
  // up, nothing stored).
  int run(int start, Form& form);

  Form* form() const { return form_; }
  // The field shown in its current attribute, -1 when none.
  int highlighted() const { return highlighted_; }

  // For key functions of the program.
  void set_exit(int code, int target) {
    exit_code_ = code;
    target_ = target;
  }

  // The standard key functions, for the key table.
  KeyFunction function_for(KeyAction action);

  int kdprtch();
  int kdins();
  int kddel();
  int kdbacksp();
  int kdclfld();
  int kdcleof();
  int kdbegfld();
  int kdendfld();
  int kdundo();
  int kdlist();
  int kdhelp();
  int kdexit();
  int kdabort();
  int kdnfld();
  int kdpfld();
  int kdup();
  int kddn();
  int kdfirst();
  int kdlast();
  int kdleft();
  int kdright();
  int kdbell();  // Ctrl-Home, Ctrl-End, Ctrl-PgUp, Ctrl-PgDn

 private:
  // How processing a field ended, and how ending the run went.
  enum class Leave { Moved, Abandoned, Ended, Failed };
  enum class Finish { Done, GoOn, Failed };

  Field& cur();
  const Field& cur() const;
  int field_count() const;
  void start_edit_state();
  int dispatch(KeyAction action);
  int show_and_process(int start, Form& form);  // run() but for failures
  Leave process_field();
  int resolve_target(int target) const;
  bool leave_checks();  // checks and rewrite before a field is left; false: stay
  Finish finish_run();  // F10: checks of every field, the question, storing
  Finish confirm_exit();
  void store_changed();
  void take_down();
  void paint(int number, int attr);
  void place_cursor();
  void show_message(const char* text);
  void refuse();  // the bell; a refused key changes nothing else

  // Editing helpers on the current field.
  int close_date_part_key();  // '/', '-' or '.' typed in a date
  // The part of a date field that the cursor is in, or the whole field's
  // input positions for any other field: [first, last].
  std::pair<int, int> edit_span() const;
  // F2 in a field with choices: the box of choices at the field. Taken
  // (index set), Left (Esc) or NoInput (no key can come any more).
  enum class Choice { Taken, Left, NoInput };
  Choice choose(const Field& f, std::size_t& index);
  void mark_changed();
  void after_edit();  // an edit done: marked changed, the first key's clearing spent, drawn again
  void blank_field();
  bool protected_field();
  void reset_cursor();
  int step_in_field(bool forward);  // Left, Right
  int jump_in_field(bool to_end);   // F7, F8

  // Move targets.
  int next_unskipped(int from) const;  // after from, -1 if none
  int prev_unskipped(int from) const;  // before from, -1 if none
  int row_scan(bool back) const;       // Up and Down under kFormUpDownByRow

  Display& display_;
  const KeyTable& keys_;
  Form* form_ = nullptr;  // while a run is active
  int highlighted_ = -1;
  int key_ = 0;  // the key being handled

  // Edit state of the current field; starts afresh at every entry.
  int pos_ = 0;
  bool insert_ = false;
  bool clear_pending_ = false;
  // Typed full under auto-advance and not left (a check failed): the
  // cursor, shown on the last position, stands past it; a key typed then
  // is refused, Backspace takes the last character.
  bool past_end_ = false;

  int exit_code_ = kExitStay;
  int target_ = 0;
};

}  // namespace racelog::forms
