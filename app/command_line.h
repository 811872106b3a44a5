#pragma once
// The options racelog answers before it takes over the terminal: -h or
// --help (the usage text) and -V or --version. One argument that is not an
// option names a race file to bring back (race_file.h). Anything else is a
// usage error: one line on standard error and exit status 2, before any
// file or the terminal is touched.

#include <cstdio>
#include <optional>
#include <string>

#include "app/shared/version.h"

namespace racelog::app {

std::string help_text();

inline constexpr int kExitUsage = 2;

// The first argument decides: a help or version option alone writes its
// text to `out` and gives the exit status (0, or 1 when the text cannot be
// written); anything else (an unknown option, "--", an argument after an
// option, a second argument) writes its usage error to `err` and gives
// kExitUsage. nullopt when the worksheet is to run: no argument, or a race
// file alone. Touches no file.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::FILE* out = stdout,
                                       std::FILE* err = stderr);

// The race file the command line names (its one argument, not an option),
// or null.
const char* race_file_argument(int argc, const char* const* argv);

}  // namespace racelog::app
