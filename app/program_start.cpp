#include "app/program_start.h"

#include <cstdio>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "app/key_guide.h"
#include "app/race_file.h"
#include "app/window_console.h"
#include "app/worksheet.h"
#include "app/worksheet_keys.h"
#include "forms/run/form_services.h"
#include "forms/terminal/ncurses_terminal.h"
#include "records/store/record_store.h"

namespace racelog::app {

namespace {

// The keys that end the worksheet run besides F10 and Esc: those that the
// run binds as F10.
std::vector<int> keys_ending_the_run() {
  std::vector<int> keys;
  for (const AlternativeKey& a : kAlternativeKeys)
    if (a.key == forms::key::kF10) keys.push_back(a.code);
  return keys;
}

}  // namespace

int start_program(int argc, char** argv, records::FileEnv& env) {
  if (const auto answered = answer_command_line(argc, argv)) return *answered;
  std::optional<RaceSheet> race;
  const char* race_name = race_file_argument(argc, argv);
  if (race_name) {
    auto read = read_race_file(race_name);
    if (const auto* refused = std::get_if<RaceFileRefusal>(&read)) {
      std::fprintf(stderr, "%s\n", refusal_line(race_name, *refused).c_str());
      return kExitUsage;
    }
    race = std::move(std::get<RaceSheet>(read));
  }
  forms::NcursesTerminal terminal;
  terminal.set_ending_keys(keys_ending_the_run());
  if (!terminal.init()) {
    std::fputs("racelog: ", stderr);
    terminal.print_init_error();
    return kExitFailure;
  }
  // A window too small for the worksheet waits to grow before any file is
  // touched, so a user who gives up leaves nothing behind.
  if (const auto room = terminal.wait_for_room(); room != forms::NcursesTerminal::Room::Enough) {
    terminal.restore();
    return room == forms::NcursesTerminal::Room::GaveUp ? kExitNormal : kExitFailure;
  }
  forms::FormServices forms(terminal);
  WindowConsole console(forms);
  records::RecordStore store(env, console);
  Worksheet worksheet(forms, store, console, &forms::restore_terminal);
  worksheet.set_key_guide(key_guide_for_environment(terminal.answered_as_vte()));
  if (race) worksheet.bring_back_race(std::move(*race), race_name);
  worksheet.run();
}

}  // namespace racelog::app
