// What racelog answers on its command line before it takes over the terminal.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace racelog::app {
namespace {

// Runs the command-line answerer in process and checks its status and the text it writes to each
// stream. answer() puts the program name before the arguments and lends the call two temporary
// files in place of the standard streams; contents() then turns each file back into a string. A
// status of nullopt means the program has given no answer and goes on to run, which is not the
// same as status 0. The table of argument lists is also put to race_file_argument(), so both
// functions are held to the same reading of a command line.
struct Answer {
  std::optional<int> status;
  std::string out;
  std::string err;
};

// Rewinds first, since the writer leaves the position at the end and a read from there would give
// nothing. It also closes f, which deletes a tmpfile(), so f must not be used afterwards.
std::string contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

Answer answer(std::vector<const char*> args) {
  args.insert(args.begin(), "racelog");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Answer a;
  a.status = answer_command_line(static_cast<int>(args.size()), args.data(), out, err);
  a.out = contents(out);
  a.err = contents(err);
  return a;
}

// Without arguments, or with a race file alone, the worksheet runs; -h and
// -V are the short forms of --help and --version; anything else is a usage
// error of one line on standard error with status 2, and nothing on
// standard output.
TEST(CommandLine, HelpAndVersionAreAnsweredAnythingElseIsAUsageError) {
  const std::string usage = "; usage: racelog [-h | --help | -V | --version | RACE.csv]\n";
  struct Case {
    std::vector<const char*> args;
    std::optional<int> status;
    std::string out_starts;
    std::string err;
    // Rows that leave this out expect a null pointer. That holds for every usage error too: "x"
    // before "--help" is not reported as a race file.
    const char* race = nullptr;  // the race file named
  } cases[] = {
      {{}, std::nullopt, "", ""},
      {{"anything"}, std::nullopt, "", "", "anything"},
      {{"kept/race.csv"}, std::nullopt, "", "", "kept/race.csv"},
      {{"--help"}, 0, "Usage: racelog [-h | --help | -V | --version]\n", ""},
      {{"-h"}, 0, "Usage: racelog [-h | --help | -V | --version]\n", ""},
      {{"--version"}, 0, "racelog 2.0\n", ""},
      {{"-V"}, 0, "racelog 2.0\n", ""},
      {{"--version", "--help"}, 2, "", "racelog: unexpected argument \"--help\"" + usage},
      {{"--help", "x"}, 2, "", "racelog: unexpected argument \"x\"" + usage},
      {{"-h", "--"}, 2, "", "racelog: unexpected argument \"--\"" + usage},
      {{"--"}, 2, "", "racelog: unknown option \"--\"" + usage},
      {{"--bogus"}, 2, "", "racelog: unknown option \"--bogus\"" + usage},
      {{"-v"}, 2, "", "racelog: unknown option \"-v\"" + usage},
      {{"--helpful"}, 2, "", "racelog: unknown option \"--helpful\"" + usage},
      {{"-"}, 2, "", "racelog: unknown option \"-\"" + usage},
      {{"x", "--help"}, 2, "", "racelog: unexpected argument \"--help\"" + usage},
      {{"a.csv", "b.csv"}, 2, "", "racelog: unexpected argument \"b.csv\"" + usage},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* a : c.args) trace += std::string(" ") + a;
    SCOPED_TRACE("racelog" + trace);
    const Answer a = answer(c.args);
    EXPECT_EQ(a.status, c.status);
    // rfind() from position 0 can match only at the start, so this tests a prefix. An empty prefix
    // matches any text, hence the separate check below that nothing was printed.
    EXPECT_EQ(a.out.rfind(c.out_starts, 0), 0u) << a.out;
    if (c.out_starts.empty()) {
      EXPECT_EQ(a.out, "");
    }
    EXPECT_EQ(a.err, c.err);
    std::vector<const char*> argv = c.args;
    argv.insert(argv.begin(), "racelog");
    const char* race = race_file_argument(static_cast<int>(argv.size()), argv.data());
    // EXPECT_STREQ takes two null pointers as equal and a null against a string as different, so
    // rows without a race file need no branch.
    EXPECT_STREQ(race, c.race);
  }
  EXPECT_EQ(answer({"--version"}).out,
            "racelog 2.0\n"
            "Copyright (c) 2026-2027 The RACELOG developers\n"
            "License: MIT <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY.\n");
}

TEST(CommandLine, HelpTellsTheKeysTheRangeTheFilesAndHowToStartAfresh) {
  const std::string help = answer({"--help"}).out;
  const char* told[] = {
      "80 columns and 23 rows",
      "F1 or Ctrl-R",
      "F10 or Ctrl-X",
      "Esc ",
      "F3 ",
      "F5 ",
      "F6 ",
      "Ins ",
      "Del",
      "Tab",
      "-99.9 to 999.9 with one decimal",
      "press F5 first to clear the name",
      "racelog.dat and racelog.idx in the current directory",
      "delete both files",
      "F4 ",
      "racelog RACE.csv",
      "race-YYYYMMDD-HHMMSS.csv",
  };
  for (const char* t : told) EXPECT_NE(help.find(t), std::string::npos) << t << "\n" << help;
  // Every line fits a terminal of 80 columns.
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    // Has to be fatal: npos + 1 wraps to 0, so the loop would start again at the first line and
    // never end.
    ASSERT_NE(end, std::string::npos) << "the text ends without a line end";
    // The line feed itself is not counted, so a line may fill columns 0 to 78 and leaves the last
    // column free.
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace racelog::app
