// racelog-db: the maintainer's tool for the worksheet's file set.
//   racelog-db verify [DIR]          check racelog.dat and racelog.idx; exit 0 when sound
//   racelog-db dump [DIR]            print headers, records and keys
//   racelog-db repair [--yes] [DIR]  open, rebuild when damaged, open again
//   racelog-db export [DIR]          the weights and factor names as CSV
//   racelog-db import [DIR] FILE     store the weights and names of a CSV table
// verify, dump and export open the files read-only; repair, export and
// import go through the record layer and hold the set's lock. One file per
// command (commands.h).
//
// As other command-line tools: what a command shows goes to standard
// output, every error and reason to standard error after "racelog-db: ";
// a usage error is one line and a pointer to --help (status 2), and a
// standard output that cannot be written (a full disk, a closed pipe) is
// status 2 with the reason, whatever the command.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/version.h"
#include "tools/racelog_db/commands.h"

namespace racelog::db {
namespace {

struct Command {
  std::string_view name;
  const char* synopsis;     // after "racelog-db "
  const char* description;  // the command's part of --help
  size_t least, most;       // operands
};

constexpr Command kCommands[] = {
    {"verify", "verify [DIR]",
     "  verify  checks the headers, the free-record chain, every index tree and\n"
     "          that each record has exactly its key; prints each problem found.\n"
     "          Opens the files read-only and never changes them.\n",
     0, 1},
    {"dump", "dump [DIR]",
     "  dump    prints the headers, the records (weights and factor names) and\n"
     "          the keys in key order. Opens the files read-only and never\n"
     "          changes them.\n",
     0, 1},
    {"repair", "repair [--yes] [DIR]",
     "  repair  runs the worksheet's start-up steps without a terminal: opens the\n"
     "          set, rebuilds it when it is damaged or has lost its index file,\n"
     "          opens it again, then checks it as verify does. The rebuild's lines\n"
     "          go to standard output; its questions are answered from standard\n"
     "          input, or all with yes under --yes (-y). A missing set is not made.\n",
     0, 1},
    {"export", "export [DIR]",
     "  export  writes the weights and factor names to standard output as CSV:\n"
     "          the line factor,weight, then the 13 factors in screen order, the\n"
     "          names in UTF-8, the weights with one decimal, lines ended by CRLF.\n"
     "          Opens the files read-only.\n",
     0, 1},
    {"import", "import [DIR] FILE",
     "  import  stores the weights and names of FILE (\"-\": standard input), a\n"
     "          table in the form export writes or a spreadsheet saves as CSV, as\n"
     "          the worksheet's save does; creates the set when it is missing. The\n"
     "          first line names the separator: factor,weight or factor;weight\n"
     "          (or a tab); after a semicolon or a tab a decimal comma is read as\n"
     "          a point. UTF-8, or UTF-16 or UTF-32 with a byte order mark; lines\n"
     "          end with CRLF, LF or CR. A weight with more decimals is rounded as\n"
     "          its cell rounds it (to the nearest tenth, as printf's %.1f: 12.34\n"
     "          is 12.3, 2.25 is 2.2). Blank lines and empty rows at the end are\n"
     "          left out. A table with the wrong number of rows, a name over 20\n"
     "          characters or outside code page 437, a weight outside -99.9 to\n"
     "          999.9, or a malformed line is refused with its line number, and\n"
     "          the set is not changed.\n",
     1, 2},
};

constexpr const char* kLockNote =
    "          repair, export and import take the set's lock: while a worksheet\n"
    "          has the set open they say so and do nothing.\n";

constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0  verify, repair: the set is sound (afterwards); dump: both files were\n"
    "     shown; export, import: done\n"
    "  1  verify, repair: the set has problems (left); dump: a file is too short\n"
    "     to show; export, import: refused (a damaged set, which repair mends, or\n"
    "     a table that is refused), nothing changed\n"
    "  2  bad usage, a file or directory that cannot be opened or read (the reason\n"
    "     is given), no set to repair or export, a set in use by another program,\n"
    "     or a standard output that cannot be written\n";

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

std::string usage_text() {
  std::string text;
  for (const Command& c : kCommands)
    text += std::string(text.empty() ? "Usage: " : "       ") + "racelog-db " + c.synopsis + "\n";
  text +=
      "       racelog-db COMMAND --help\n"
      "       racelog-db --help | --version\n"
      "\n"
      "Looks after the worksheet's file set, racelog.dat and racelog.idx, in DIR\n"
      "(default: the current directory). \"--\" ends the options, so that a DIR\n"
      "or FILE may begin with \"-\".\n"
      "\n";
  for (const Command& c : kCommands) text += c.description;
  text += kLockNote;
  text += "\n";
  text += kExitStatus;
  return text;
}

std::string command_help(const Command& c) {
  return "Usage: racelog-db " + std::string(c.synopsis) + "\n\n" + c.description +
         (c.name == "repair" || c.name == "export" || c.name == "import" ? kLockNote : "") + "\n" +
         kExitStatus;
}

// One line saying what is wrong, and where to read more.
int usage_error(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "racelog-db: %s\nTry 'racelog-db --help'.\n", what.c_str());
  return kExitUsage;
}

// The command's status, unless its output did not reach standard output:
// then the reason, and status 2.
int finish_output(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  int reason = errno;
  if (reason == 0) {
    // The failing write was an earlier one; the descriptor gives its reason again.
    const char probe = '\n';
    if (::write(STDOUT_FILENO, &probe, 1) < 0) reason = errno;
  }
  std::fprintf(stderr, "racelog-db: standard output cannot be written: %s\n",
               reason != 0 ? std::strerror(reason) : "write error");
  return kExitUsage;
}

int print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return finish_output(kExitDone);
}

int run(int argc, char** argv) {
  if (argc < 2) return usage_error("no command given");
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    if (argc > 2) return usage_error("unexpected argument \"" + std::string(argv[2]) + "\" after " + argv[1]);
    return print(usage_text());
  }
  if (first == "--version" || first == "-V") {
    if (argc > 2) return usage_error("unexpected argument \"" + std::string(argv[2]) + "\" after " + argv[1]);
    return print(app::version_text("racelog-db"));
  }
  const Command* command = find_command(first);
  if (command == nullptr) {
    return usage_error(
        std::string(first.size() > 1 && first[0] == '-' ? "unknown option" : "unknown command") + " \"" +
        std::string(first) + "\"");
  }

  bool yes = false, help = false, options_ended = false;
  std::vector<std::string> operands;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.emplace_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (command->name == "repair" && (arg == "--yes" || arg == "-y")) {
      yes = true;
    } else {
      return usage_error(std::string(command->name) + ": unknown option \"" + std::string(arg) + "\"");
    }
  }
  if (help) return print(command_help(*command));
  if (operands.size() < command->least)
    return usage_error(std::string(command->name) + " needs the FILE to read");
  if (operands.size() > command->most) {
    return usage_error("too many arguments for " + std::string(command->name) + " (\"" +
                       operands[command->most] + "\")");
  }

  if (command->name == "import") {
    const std::string dir = operands.size() == 2 ? operands[0] : "";
    return finish_output(import_weights(dir, operands.back()));
  }
  const std::string dir = operands.empty() ? "" : operands[0];
  if (command->name == "verify") return finish_output(verify(dir));
  if (command->name == "dump") return finish_output(dump(dir));
  if (command->name == "repair") return finish_output(repair(dir, yes));
  return finish_output(export_weights(dir));
}

}  // namespace

}  // namespace racelog::db

// What the command could not do for want of memory (or any other failure
// that comes as an exception) is said in one line, with status 2, in place
// of an abort.
int main(int argc, char** argv) {
  // A reader that goes away (a closed pipe) is a write error to report,
  // not a signal that ends the tool without a word.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace racelog::db;
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs(
        "racelog-db: out of memory: the command could not finish within the memory this process may use\n",
        stderr);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "racelog-db: the command could not finish: %s\n", e.what());
  } catch (...) {
    std::fflush(stdout);
    std::fputs("racelog-db: the command could not finish\n", stderr);
  }
  return kExitUsage;
}
