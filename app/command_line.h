#pragma once
// The two options racelog answers before it takes over the terminal:
// --help (the usage text) and --version. Every other argument is ignored.

#include <cstdio>
#include <optional>
#include <string>

namespace racelog::app {

inline constexpr const char* kVersion = "2.0";

std::string help_text();
std::string version_text();

// When argv holds --help or --version (the first of them counts), writes its
// text to `out` and gives the exit status; nullopt when the worksheet is to
// run. Touches no file.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::FILE* out = stdout);

}  // namespace racelog::app
