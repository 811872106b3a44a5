// The start sequence and the one orderly way out.

#include <cstdio>
#include <cstdlib>

#include "app/worksheet.h"
#include "forms/run/form_run.h"
#include "records/store/record_store.h"

namespace racelog::app {

namespace {

constexpr const char* kFormFailed = "Call to function sus_main_screen failed";

}  // namespace

Worksheet::Worksheet(forms::FormServices& forms, records::RecordStore& store,
                     records::Console& console, void (*restore_terminal)())
    : forms_(forms),
      store_(store),
      console_(console),
      restore_terminal_(restore_terminal),
      weights_set_(records::racelog_file_set()) {
  file_sets_ = {&weights_set_, nullptr};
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
  // The form run would stop at once on a weight it cannot show, leaving the
  // user nothing to go on; the store is left as it is.
  if (const int r = unshowable_weight(); r >= 0) {
    show_message("\nStored weight of <%s> does not fit its cell, press a key\n",
                 record_.name(r).c_str());
    quit_program(kExitFailure);
  }
  const int result = run_worksheet();
  // A run that failed (the terminal went away: the window was closed, the
  // line hung up) is no normal end, and nobody confirmed the edits: the
  // store is left as it was.
  if (result != forms::kExitEnd && result != forms::kExitAbandon) quit_program(kExitFailure);
  save_weights();
  quit_program(kExitNormal);
}

void Worksheet::quit_program(int status, const char* parting_line) {
  forms_.unset_wn(forms_.base_window());
  forms_.csr_show();
  forms_.display().present();
  store_.close_all_files();
  if (restore_terminal_) restore_terminal_();
  if (parting_line) {
    std::fputs(parting_line, stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace racelog::app
