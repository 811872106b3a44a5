// What racelog answers on its command line before it takes over the terminal.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace racelog::app {
namespace {

struct Answer {
  std::optional<int> status;
  std::string out;
};

Answer answer(std::vector<const char*> args) {
  args.insert(args.begin(), "racelog");
  std::FILE* out = std::tmpfile();
  Answer a;
  a.status = answer_command_line(static_cast<int>(args.size()), args.data(), out);
  std::rewind(out);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) a.out.append(buf, n);
  std::fclose(out);
  return a;
}

TEST(CommandLine, HelpAndVersionAreAnsweredEverythingElseRunsTheWorksheet) {
  struct Case {
    std::vector<const char*> args;
    std::optional<int> status;
    std::string starts;
  } cases[] = {
      {{}, std::nullopt, ""},
      {{"anything"}, std::nullopt, ""},
      {{"-h"}, std::nullopt, ""},
      {{"--helpful"}, std::nullopt, ""},
      {{"--help"}, 0, "Usage: racelog [--help | --version]\n"},
      {{"x", "--help"}, 0, "Usage: racelog"},
      {{"--version"}, 0, "racelog 2.0\n"},
      {{"--version", "--help"}, 0, "racelog 2.0\n"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* a : c.args) trace += std::string(" ") + a;
    SCOPED_TRACE("racelog" + trace);
    const Answer a = answer(c.args);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.out.rfind(c.starts, 0), 0u) << a.out;
    if (!c.status) {
      EXPECT_EQ(a.out, "");
    }
  }
  EXPECT_EQ(answer({"--version"}).out, "racelog 2.0\n");
}

TEST(CommandLine, HelpTellsTheKeysTheRangeTheFilesAndHowToStartAfresh) {
  const std::string help = answer({"--help"}).out;
  const char* told[] = {
      "80 columns and 24 rows",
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
  };
  for (const char* t : told) EXPECT_NE(help.find(t), std::string::npos) << t << "\n" << help;
  // Every line fits a terminal of 80 columns.
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the text ends without a line end";
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace racelog::app
