#pragma once
// The options racelog answers before it takes over the terminal: -h or
// --help (the usage text) and -V or --version. Any other argument is a usage
// error: one line on standard error and exit status 2, before any file or
// the terminal is touched.

#include <cstdio>
#include <optional>
#include <string>

namespace racelog::app {

inline constexpr const char* kVersion = "2.0";

std::string help_text();
// What --version prints for `program` (racelog, racelog-db): the name and
// version, the copyright line and the licence, as GNU tools give them.
std::string version_text(const char* program = "racelog");

inline constexpr int kExitUsage = 2;

// A help or version option as the one argument writes its text to `out`
// and gives the exit status (0, or 1 when the text cannot be written);
// anything else (another argument, "--", a second argument after an
// option) writes its usage error to `err` and gives kExitUsage. nullopt when there is no argument and the worksheet is to run.
// Touches no file.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::FILE* out = stdout,
                                       std::FILE* err = stderr);

}  // namespace racelog::app
