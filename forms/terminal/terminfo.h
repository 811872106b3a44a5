#pragma once
// String capabilities of the terminal description that ncurses has loaded
// (valid between newterm and delscreen).

#include <string>

namespace racelog::forms {

// The capability's string; null when the terminal has none.
const char* terminfo_string(const char* name);
// Appends the capability's string to `out`, when the terminal has it.
void append_terminfo_string(std::string& out, const char* name);

}  // namespace racelog::forms
