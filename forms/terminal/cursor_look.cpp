/*
 * Settles which sequences set the cursor's style and colour on this terminal, and which undo them.
 * Terminfo is consulted first, and the table of known terminals fills only what it left empty. The
 * terminal itself is asked last, through a callback whose caller can pick the colour out of the
 * raw reply with colour_in_reply.
 */
#include "forms/terminal/cursor_look.h"

#include <curses.h>
#include <term.h>

#include <cstring>

#include "forms/terminal/terminfo.h"

namespace racelog::forms {

std::string CursorLook::style_for(int decscusr) const {
  if (style.empty()) return "";
  // tiparm fills in the parameter: the format "ESC [ %p1%d q" with 2 gives "ESC [ 2 q".
  const char* s = tiparm(style.c_str(), decscusr);
  return s != nullptr ? s : "";
}

std::string colour_in_reply(const std::string& reply) {
  const std::string start = "\x1b]12;";
  const size_t at = reply.find(start);
  if (at == std::string::npos) return "";
  const size_t from = at + start.size();
  size_t end = reply.find('\a', from);
  if (end == std::string::npos) end = reply.find("\x1b\\", from);
  // With neither ending the reply was cut short, and a partial colour must not pass for the
  // terminal's own.
  if (end == std::string::npos || end == from) return "";
  const std::string colour = reply.substr(from, end - from);
  // Only what a colour can be: no control bytes go back to the terminal.
  for (const char c : colour)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '?') return "";
  return colour;
}

CursorLook find_cursor_look(const char* term, const std::function<std::string()>& ask_colour) {
  CursorLook look;
  const char* ss = terminfo_string("Ss");
  const char* se = terminfo_string("Se");
  // Se is often a fixed style (a steady block, ESC [ 2 q) rather than the
  // terminal's own; style 0 asks for whatever the terminal's user chose.
  if (ss != nullptr && se != nullptr) {
    look.style = ss;
    look.style_reset = kTerminalsOwnStyle;
  }
  const char* cs = terminfo_string("Cs");
  const char* cr = terminfo_string("Cr");
  if (cs != nullptr && cr != nullptr) {
    const char* set = tiparm(cs, kCursorColour);
    // Copied at once, because the next tiparm call may overwrite the buffer that `set` points
    // into.
    const std::string light = set != nullptr ? set : "";
    const char* on_light = tiparm(cs, kCursorColourOnLight);
    if (!light.empty() && on_light != nullptr) {
      look.colour = light;
      look.colour_on_light = on_light;
      look.colour_reset = cr;
    }
  }
  if (term == nullptr) return look;
  for (const KnownTerminal& known : kKnownTerminals) {
    // A prefix match, so "rxvt-unicode-256color" finds the "rxvt-unicode" entry.
    if (std::strncmp(term, known.term_prefix, std::strlen(known.term_prefix)) != 0) continue;
    if (look.style.empty()) {
      look.style = known.style;
      look.style_reset = kTerminalsOwnStyle;
    }
    if (look.colour.empty() && known.asks_colour) {
      const std::string own = ask_colour();
      // No answer leaves all three colour strings empty; with a style set, marks_cell() is then
      // true.
      if (!own.empty()) {
        look.colour = std::string("\x1b]12;") + kCursorColour + "\a";
        look.colour_on_light = std::string("\x1b]12;") + kCursorColourOnLight + "\a";
        look.colour_reset = "\x1b]12;" + own + "\a";
      }
    }
  }
  return look;
}

}  // namespace racelog::forms
