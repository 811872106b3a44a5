// racelog-db: the maintainer's tool for the worksheet's file set.
//   racelog-db verify [DIR]          check racelog.dat and racelog.idx; exit 0 when sound
//   racelog-db dump [DIR]            print headers, records and keys
//   racelog-db repair [--yes] [DIR]  open, rebuild when damaged, open again
//   racelog-db export [DIR]          the weights and factor names as CSV
//   racelog-db import [DIR] FILE     store the weights and names of a CSV table
// verify and dump read the files directly, opened read-only; the other
// three go through the record layer and hold the set's lock. One file per
// command (commands.h).

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "tools/racelog_db/commands.h"

namespace racelog::db {
namespace {

void print_usage(std::FILE* out) {
  std::fputs(
      "Usage: racelog-db verify [DIR]\n"
      "       racelog-db dump [DIR]\n"
      "       racelog-db repair [--yes] [DIR]\n"
      "       racelog-db export [DIR]\n"
      "       racelog-db import [DIR] FILE\n"
      "       racelog-db --help | --version\n"
      "\n"
      "Looks after the worksheet's file set, racelog.dat and racelog.idx, in DIR\n"
      "(default: the current directory).\n"
      "\n"
      "  verify  checks the headers, the free-record chain, every index tree and\n"
      "          that each record has exactly its key; prints each problem found.\n"
      "  dump    prints the headers, the records (weights and factor names) and\n"
      "          the keys in key order.\n"
      "          verify and dump open the files read-only and never change them.\n"
      "  repair  runs the worksheet's start-up steps without a terminal: opens the\n"
      "          set, rebuilds it when it is damaged or has lost its index file,\n"
      "          opens it again, then checks it as verify does. The rebuild's lines\n"
      "          go to standard output; its questions are answered from standard\n"
      "          input, or all with yes under --yes. A missing set is not made.\n"
      "  export  writes the weights and factor names to standard output as CSV:\n"
      "          the line factor,weight, then the 13 factors in screen order, the\n"
      "          names in UTF-8, the weights with one decimal.\n"
      "  import  stores the weights and names of FILE (\"-\": standard input), a\n"
      "          table in the form export writes, as the worksheet's save does;\n"
      "          creates the set when it is missing. A table with the wrong number\n"
      "          of rows, a name over 20 characters or outside code page 437, a\n"
      "          weight outside -99.9 to 999.9 or with two decimals, or a malformed\n"
      "          line is refused with its line number, and the set is not changed.\n"
      "          repair, export and import take the set's lock: while a worksheet\n"
      "          has the set open they say so and do nothing.\n"
      "\n"
      "Exit status:\n"
      "  0  verify, repair: the set is sound (afterwards); dump: both files were\n"
      "     shown; export, import: done\n"
      "  1  verify, repair: the set has problems (left); dump: a file is too short\n"
      "     to show; export, import: refused (a damaged set, which repair mends, or\n"
      "     a table that is refused), nothing changed\n"
      "  2  bad usage, a file or directory that cannot be opened or read (the reason\n"
      "     is given), no set to repair or export, or a set in use by another program\n",
      out);
}

int usage_error(const char* format, const char* what) {
  std::fputs("racelog-db: ", stderr);
  std::fprintf(stderr, format, what);
  std::fputs("\n\n", stderr);
  print_usage(stderr);
  return kExitUsage;
}

}  // namespace

// The command line's command, run.
int run_command(int argc, char** argv);

}  // namespace racelog::db

// What the command could not do for want of memory (or any other failure
// that comes as an exception) is said in one line, with status 2, in place
// of an abort.
int main(int argc, char** argv) {
  using namespace racelog::db;
  try {
    return run_command(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("racelog-db: out of memory: the command could not finish within the memory this process may use\n",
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

int racelog::db::run_command(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stderr);
    return kExitUsage;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    print_usage(stdout);
    return std::fflush(stdout) == 0 ? kExitDone : kExitProblems;
  }
  if (command == "--version" || command == "-V") {
    std::printf("racelog-db %s\n", racelog::app::kVersion);
    return std::fflush(stdout) == 0 ? kExitDone : kExitProblems;
  }

  bool yes = false;
  std::vector<std::string> operands;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (command == "repair" && (arg == "--yes" || arg == "-y")) {
      yes = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option \"%s\"", argv[i]);
    } else {
      operands.emplace_back(arg);
    }
  }
  const size_t most = command == "import" ? 2 : 1;
  const size_t least = command == "import" ? 1 : 0;
  if (command != "verify" && command != "dump" && command != "repair" && command != "export" &&
      command != "import")
    return usage_error("unknown command \"%s\"", argv[1]);
  if (operands.size() < least) return usage_error("%s needs the FILE to read", argv[1]);
  if (operands.size() > most) return usage_error("too many arguments for %s", argv[1]);

  if (command == "import") {
    const std::string dir = operands.size() == 2 ? operands[0] : "";
    return import_weights(dir, operands.back());
  }
  const std::string dir = operands.empty() ? "" : operands[0];
  if (command == "verify") return verify(dir);
  if (command == "dump") return dump(dir);
  if (command == "repair") return repair(dir, yes);
  return export_weights(dir);
}
