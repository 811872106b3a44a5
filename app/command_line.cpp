/*
 * Decides from the arguments alone whether the program answers and exits or goes on to run the
 * worksheet. answer_command_line returns an exit status when it has answered, with a text or a
 * usage error, and nullopt when the caller is to go on; race_file_argument then tells whether a
 * race file was named. Both must agree on what a race file is: a single argument that does not
 * begin with a dash.
 */
#include "app/command_line.h"

#include <cstring>

#include "app/worksheet_keys.h"

namespace racelog::app {
namespace {

// The alternative key of a function key, as the documentation names it.
std::string alternative_of(int key) {
  // The first entry for the key wins, so the table's order decides which name the help shows.
  for (const AlternativeKey& a : kAlternativeKeys)
    if (a.key == key) return a.name;
  // A key without an entry gives empty text, not a failure.
  return "";
}

}  // namespace

std::string help_text() {
  const std::string f1 = alternative_of(forms::key::kF1), f10 = alternative_of(forms::key::kF10);
  // Adjacent literals merge before any + applies, and the std::string around kVersion gives the
  // first + a string operand. The blanks after f1 and f10 are fixed: a name of six characters,
  // such as Ctrl-R, puts the description at column 24 (8 + 6 + 10 for F1, 9 + 6 + 9 for F10), in
  // line with the other keys.
  std::string text =
      "Usage: racelog [-h | --help | -V | --version]\n"
      "       racelog RACE.csv\n"
      "\n"
      "RACELOG " +
      std::string(kVersion) +
      ", a handicapping worksheet for a race of up to nine runners.\n"
      "Rate each runner on thirteen factors; each factor has a weight, and a\n"
      "runner's total, the sum of weight x rating, shows as soon as you leave a\n"
      "cell. Needs a terminal of at least 80 columns and 23 rows (at 23 rows the\n"
      "row of runner numbers under the totals is left out).\n"
      "\n"
      "Keys:\n"
      "  Tab, Enter, PgDn      next cell          Shift-Tab, PgUp   previous cell\n"
      "  arrow keys            cell above, below, left, right (in a factor name,\n"
      "                        Left and Right move the cursor)\n"
      "  Home, End             first factor name, last rating cell\n"
      "  F1 or " +
      f1 +
      "          clear all ratings (asks first)\n"
      "  F4                    keep the race in a new file race-DATE-TIME.csv\n"
      "  F10 or " +
      f10 +
      "         save the weights and factor names, and quit\n"
      "  Esc                   quit without saving the edits\n"
      "  Ctrl-C                quit without saving (asks first when a cell was edited)\n"
      "  F3                    undo: back to what the cell held at the start\n"
      "  F5                    clear the current cell\n"
      "  F6                    clear from the cursor to the end of the cell\n"
      "  Ins                   insert or type over (in a factor name)\n"
      "  Del, Backspace        delete a character\n" +
      f1 + " and " + f10 +
      " are for terminals that keep F1 or F10 for themselves:\n"
      "GNOME Terminal, xfce4-terminal, lxterminal and MATE Terminal take F10 (their\n"
      "menu opens), xfce4-terminal, MATE Terminal and Terminator take F1 (their help\n"
      "opens). Where VTE_VERSION is set, the key guide names them too.\n"
      "\n"
      "A cell holds a number from -99.9 to 999.9 with one decimal (12.34 counts\n"
      "as 12.3); the first digit typed replaces what the cell showed. Typing into\n"
      "a factor name types over it: press F5 first to clear the name.\n"
      "\n"
      "Files: the weights and factor names (never the ratings) are kept in\n"
      "racelog.dat and racelog.idx in the current directory. They are created\n"
      "when missing and rebuilt when damaged; racelog-db verify checks them.\n"
      "To start afresh with the default weights and names, delete both files.\n"
      "\n"
      "Keeping a race: F4 writes the worksheet as it stands (names, weights,\n"
      "ratings, totals and ranks) to a new file race-YYYYMMDD-HHMMSS.csv in the\n"
      "current directory, a CSV table any spreadsheet opens. racelog RACE.csv\n"
      "starts the worksheet with that file's ratings; the weights and names are\n"
      "today's stored ones, and the message line says when the file's differ.\n";
  return text;
}

// The result points into argv and is no copy. An empty argument counts as a file name, since its
// first character is the NUL and not a dash.
const char* race_file_argument(int argc, const char* const* argv) {
  return argc == 2 && argv[1][0] != '-' ? argv[1] : nullptr;
}

std::optional<int> answer_command_line(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  // This must come before argv[1] is read; it also covers an argc of 0.
  if (argc < 2) return std::nullopt;
  const char* arg = argv[1];
  std::string text;
  // Returns the status so that a caller can report and leave in one statement.
  const auto usage_error = [err](const char* what, const char* argument) {
    std::fprintf(err, "racelog: %s \"%s\"; usage: racelog [-h | --help | -V | --version | RACE.csv]\n", what,
                 argument);
    std::fflush(err);
    return kExitUsage;
  };
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
    text = help_text();
  } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
    text = version_text();
  } else if (arg[0] == '-') {
    // Only the first character is tested, so "-" and "--" end here too, and the unknown option is
    // reported ahead of any argument after it.
    return usage_error("unknown option", arg);
  } else if (argc > 2) {
    return usage_error("unexpected argument", argv[2]);
  } else {
    return std::nullopt;  // a race file to bring back
  }
  // An option takes nothing after it.
  if (argc > 2) return usage_error("unexpected argument", argv[2]);
  std::fputs(text.c_str(), out);
  // The text may sit in the stream's buffer until the flush, so a full disk can show only here;
  // the error flag also keeps a failure from the fputs above.
  return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

}  // namespace racelog::app
