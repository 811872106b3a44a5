#pragma once
// The cursor while the program runs: a steady block, so that the current
// cell stands out in every emulator (many draw a thin underline by default),
// and a colour that shows on the screen's black cells (rxvt-unicode draws
// its cursor in its default foreground, which is black in its default
// colours). In insert mode the block blinks.
//
// Only a terminal that takes the sequences gets them, so that none shows
// them as garbage: one whose terminfo entry has them (Ss and Se for the
// style, Cs and Cr for the colour), or, without them, one known to take them
// (kKnownTerminals). Every sequence sent is undone on every way out, so a
// colour is set only where the terminal's own can be put back: by Cr, or by
// the colour the terminal reports when asked.

#include <functional>
#include <string>

namespace racelog::forms {

inline constexpr int kSteadyBlock = 2;  // DECSCUSR styles
inline constexpr int kBlinkingBlock = 1;
// DECSCUSR 0: the style the terminal's user chose, what every way out puts
// back wherever a style was taken.
inline constexpr const char* kTerminalsOwnStyle = "\x1b[0 q";
// Light yellow on dark cells: plain on black (19.7:1), and apart from the
// white, grey and cyan of the screen's texts. No one colour shows on both
// black and the cyan of the current name or weight (#00afaf in 256 colours
// leaves no colour 3:1 from both), so on light cells the cursor turns navy
// (6.6:1 on #00afaf, 9.1:1 on xterm's #00cdcd, 5.1:1 on VTE's #06989a).
inline constexpr const char* kCursorColour = "#ffff5f";
inline constexpr const char* kCursorColourOnLight = "#00005f";
// Terminals whose cursor colour cannot be put back (rxvt-unicode answers no
// colour question and has no reset) keep their own colour; there the cursor
// is an underline, and the cell under it is drawn in the terminal's own
// colours, so that the user's own cursor colour shows on the user's own
// background whatever the cell.
inline constexpr int kSteadyUnderline = 4;
inline constexpr int kBlinkingUnderline = 3;

struct CursorLook {
  // A terminfo-style format taking the DECSCUSR style as its parameter, and
  // the string that puts the terminal's own style back (kTerminalsOwnStyle);
  // both empty when the terminal takes no style.
  std::string style;
  std::string style_reset;
  // The whole sequences that set kCursorColour and kCursorColourOnLight and
  // that put the terminal's own colour back; all empty when any cannot be
  // had.
  std::string colour;
  std::string colour_on_light;
  std::string colour_reset;

  // Whether the cursor keeps the terminal's colour and is shown as an
  // underline on a cell in the terminal's own colours (see above): a style
  // can be set but no colour.
  bool marks_cell() const { return colour.empty() && !style.empty(); }

  // The style sequence for a DECSCUSR style; empty without a style.
  std::string style_for(int decscusr) const;
};

// A terminal that takes the sequences though its terminfo entry does not
// say so: TERM begins with `term_prefix`.
struct KnownTerminal {
  const char* term_prefix;
  const char* style;  // as CursorLook::style
  bool asks_colour;   // takes OSC 12, and reports its colour on "OSC 12 ; ?"
};
inline constexpr KnownTerminal kKnownTerminals[] = {
    // rxvt-unicode takes DECSCUSR (0 being its own blinking block) and OSC
    // 12, but has no OSC 112 to reset the colour and (9.30) answers no
    // colour question: it keeps its colour unless it reports one.
    {"rxvt-unicode", "\x1b[%p1%d q", true},
    // st and kitty take OSC 12 without saying so in their entries; their
    // colour is set only once they report the one to put back.
    {"st-", "\x1b[%p1%d q", true},
    {"xterm-kitty", "\x1b[%p1%d q", true},
};

// What the terminal takes (between newterm and delscreen, for the terminfo
// entry). `ask_colour` asks the terminal for its cursor colour and gives its
// answer ("rgb:0000/0000/0000"), or empty when none comes; it is called only
// for a known terminal that has no reset of its own.
CursorLook find_cursor_look(const char* term, const std::function<std::string()>& ask_colour);

// The colour in the reply to "OSC 12 ; ?" ("ESC ] 12 ; rgb:... BEL" or
// "... ESC \"), empty when the bytes are not such a reply.
std::string colour_in_reply(const std::string& reply);

}  // namespace racelog::forms
