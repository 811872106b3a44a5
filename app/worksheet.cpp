// The start sequence, the worksheet run and the one orderly way out.

#include "app/worksheet.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/worksheet_keys.h"
#include "records/store/record_store.h"

namespace racelog::app {

namespace {

constexpr const char* kFormFailed = "Call to function sus_main_screen failed";
constexpr int kStartField = 2;  // "n01", the first runner's rating of the first factor
constexpr const char* kQuitQuestion = "\nQuit without storing the edits? (Y/N)\n";

}  // namespace

Worksheet::Worksheet(forms::FormServices& forms, records::RecordStore& store, records::Console& console,
                     void (*restore_terminal)())
    : forms_(forms),
      store_(store),
      console_(console),
      restore_terminal_(restore_terminal),
      box_(forms),
      access_(store, restore_terminal),
      check_(forms, store, box_, *this),
      screen_(forms, values_, record_, [this] { return totals_.cell_exit(); }),
      totals_(forms, screen_, fields_, box_),
      load_save_(access_, check_, values_, record_),
      race_(forms, screen_, totals_, values_, record_) {
  // The layer's fatal stop hands the terminal back before its line.
  if (restore_terminal_) store_.set_before_fatal_exit(restore_terminal_);
}

void Worksheet::run() {
  if (!forms_.init_forms()) {
    if (restore_terminal_) restore_terminal_();
    std::fputs("racelog: the terminal cannot show the 80 x 23 worksheet\n", stderr);
    std::exit(kExitFailure);
  }
  forms_.csr_hide();
  forms_.set_wn(forms_.base_window());
  open_file_sets();
  if (!sus_main_screen()) {
    console_.write(kFormFailed);
    get_key();
    quit_program(kExitFailure, kFormFailed);
  }
  load_weights();
  const int result = run_worksheet();
  if (interrupted_) quit_on_interrupt();
  // A run that failed (the terminal went away: the window was closed, the
  // line hung up) is no normal end, and nobody confirmed the edits: the
  // store is left as it was.
  if (result != forms::kExitEnd && result != forms::kExitAbandon) quit_program(kExitFailure);
  save_weights();
  quit_program(kExitNormal);
}

void Worksheet::load_weights() {
  load_save_.load_weights();
  totals_.grid().take_weights(values_);
  race_.bring_back(kStartField);
}

int Worksheet::run_worksheet() {
  forms::Form* form = screen_.form();
  fields_.look_up(forms_, form, box_);
  // F1 asks the clear question instead of showing the form services' help.
  forms_._cpfitbl(forms::key::kF1, nullptr, forms_.key_table());
  forms_._cpfitbl(
      forms::key::kF1, [this] { return totals_.clear_ratings(); }, forms_.key_table());
  // Ctrl-R and Ctrl-X do what F1 and F10 do, where a terminal keeps those.
  for (const AlternativeKey& a : kAlternativeKeys)
    forms_._cpfitbl(a.code, forms_.key_fn(a.key), forms_.key_table());
  forms_._cpfitbl(
      forms::key::kF4, [this] { return race_.keep_race(); }, forms_.key_table());
  // A stored weight that its cell cannot show (written by other means, or
  // damaged) shows as stars; the message line names its factor until the
  // first key, and what the user types there replaces it at F10.
  if (const int r = screen_.unshowable_weight(); r >= 0) {
    const std::string line =
        "Stored weight of <" + record_.name(r) + "> does not fit its cell: type a new one";
    forms_.msg_line(line);
  }
  // Ctrl-C asks before it loses an edit. Before and after the run it ends
  // the program, as it always has.
  forms_._cpfitbl(
      forms::key::kCtrlC, [this] { return on_interrupt(); }, forms_.key_table());
  forms_.interrupt_as_key(true);
  const int result = forms_.fm_proc(kStartField, form);
  forms_.interrupt_as_key(false);
  return result;
}

bool Worksheet::has_edits() const { return forms_.fm_changed(screen_.form()); }

int Worksheet::on_interrupt() {
  if (!has_edits()) {
    interrupted_ = true;
  } else {
    const int key = show_message(kQuitQuestion);
    if (key != 'Y' && key != 'y' && key != forms::key::kCtrlC) return 1;
  }
  forms_.set_exit(forms::kExitAbandon, forms_.current_field());
  return 1;
}

int Worksheet::show_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int key = box_.show_message_v(format, args);
  va_end(args);
  return key;
}

void Worksheet::hand_back() {
  forms_.unset_wn(forms_.base_window());
  forms_.csr_show();
  forms_.refresh();
  store_.close_all_files();
  if (restore_terminal_) restore_terminal_();
}

void Worksheet::quit_on_interrupt() {
  hand_back();
  std::fflush(stdout);
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
  std::_Exit(128 + SIGINT);  // where SIGINT is ignored
}

void Worksheet::quit_program(int status, const char* parting_line) {
  hand_back();
  if (parting_line) {
    std::fputs(parting_line, stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace racelog::app
