// racelog: the race handicapping worksheet. Answers -h/--help and
// -V/--version; any other argument is a usage error (status 2). Keeps its
// weights in racelog.dat and racelog.idx in the current directory.

#include <cstdio>

#include "app/command_line.h"
#include "app/key_guide.h"
#include "app/window_console.h"
#include "app/worksheet.h"
#include "forms/run/form_services.h"
#include "forms/terminal/ncurses_terminal.h"
#include "records/store/file_env.h"
#include "records/store/record_store.h"

int main(int argc, char** argv) {
  using namespace racelog;
  if (const auto answered = app::answer_command_line(argc, argv)) return *answered;
  forms::NcursesTerminal terminal;
  if (!terminal.init()) {
    std::fputs("racelog: ", stderr);
    terminal.print_init_error();
    return app::kExitFailure;
  }
  forms::FormServices forms(terminal);
  app::WindowConsole console(forms);
  records::PosixFileEnv env;
  records::RecordStore store(env, console);
  app::Worksheet worksheet(forms, store, console, &forms::restore_terminal);
  worksheet.set_key_guide(app::key_guide_for_environment());
  worksheet.run();
}
