// racelog: the race handicapping worksheet. Answers -h/--help and
// -V/--version; `racelog RACE.csv` starts with the ratings of a kept race
// (a file that is no race file is refused with status 2 before the
// terminal is touched); any other argument is a usage error (status 2).
// Keeps its weights in racelog.dat and racelog.idx in the current directory.

#include <cstdio>
#include <optional>
#include <utility>
#include <variant>

#include <cstdio>

#include "app/command_line.h"
#include "app/key_guide.h"
#include "app/race_file.h"
#include "app/window_console.h"
#include "app/worksheet.h"
#include "forms/run/form_services.h"
#include "forms/terminal/ncurses_terminal.h"
#include "records/store/file_env.h"
#include "records/store/record_store.h"

int main(int argc, char** argv) {
  using namespace racelog;
  if (const auto answered = app::answer_command_line(argc, argv)) return *answered;
  std::optional<app::RaceSheet> race;
  const char* race_name = app::race_file_argument(argc, argv);
  if (race_name) {
    auto read = app::read_race_file(race_name);
    if (const auto* refused = std::get_if<app::RaceFileRefusal>(&read)) {
      std::fprintf(stderr, "%s\n", app::refusal_line(race_name, *refused).c_str());
      return app::kExitUsage;
    }
    race = std::move(std::get<app::RaceSheet>(read));
  }
  forms::NcursesTerminal terminal;
  if (!terminal.init()) {
    std::fputs("racelog: ", stderr);
    terminal.print_init_error();
    return app::kExitFailure;
  }
  // A window too small for the worksheet waits to grow before any file is
  // touched, so a user who gives up leaves nothing behind.
  if (const auto room = terminal.wait_for_room(); room != forms::NcursesTerminal::Room::Enough) {
    terminal.restore();
    return room == forms::NcursesTerminal::Room::GaveUp ? app::kExitNormal : app::kExitFailure;
  }
  forms::FormServices forms(terminal);
  app::WindowConsole console(forms);
  records::PosixFileEnv env;
  records::RecordStore store(env, console);
  app::Worksheet worksheet(forms, store, console, &forms::restore_terminal);
  worksheet.set_key_guide(app::key_guide_for_environment(terminal.answered_as_vte()));
  if (race) worksheet.bring_back_race(std::move(*race), race_name);
  worksheet.run();
}
