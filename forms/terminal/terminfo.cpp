/*
 * Looks up string capabilities by name, turning both of tigetstr's failure values into null.
 */
#include "forms/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace racelog::forms {

const char* terminfo_string(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  // Minus one means the name is no string capability.
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

void append_terminfo_string(std::string& out, const char* name) {
  if (const char* s = terminfo_string(name)) out += s;
}

}  // namespace racelog::forms
