// racelog's options as a user runs them: without a terminal, in a directory
// where they must leave no file behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/support/tmux_session.h"

namespace racelog::e2e {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, HelpAndVersionPrintTheirTextExitZeroAndTouchNoFile) {
  const fs::path dir = fs::temp_directory_path() / ("racelog-cli-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Case {
    const char* arg;
    const char* shown;
  } cases[] = {{"--help", "Usage: racelog [-h | --help | -V | --version]"},
               {"-h", "Usage: racelog [-h | --help | -V | --version]"},
               {"--version", "racelog 2.0"},
               {"-V", "racelog 2.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const CommandResult r =
        run_command("cd " + shell_quote(dir.string()) + " && " + shell_quote(TmuxSession::racelog_binary()) +
                    " " + c.arg + " </dev/null 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind(c.shown, 0), 0u) << r.output;
    EXPECT_TRUE(fs::is_empty(dir));
  }
  fs::remove_all(dir);
}

// Any other argument (an unknown option; a race file, racelog.dat among
// them, has its own test in race_kept_test.cpp): one line on standard
// error, status 2, nothing on standard output (not a byte for the terminal
// either) and no file made.
TEST(CommandLine, AnyOtherArgumentIsAUsageErrorWithStatusTwo) {
  const fs::path dir = fs::temp_directory_path() / ("racelog-cli-bad-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* arg : {"--bogus", "-x", "-", "--help=yes", "--"}) {
    SCOPED_TRACE(arg);
    const CommandResult out =
        run_command("cd " + shell_quote(dir.string()) + " && " + shell_quote(TmuxSession::racelog_binary()) +
                    " " + shell_quote(arg) + " </dev/null 2>/dev/null");
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.output, "");
    const CommandResult err =
        run_command("cd " + shell_quote(dir.string()) + " && " + shell_quote(TmuxSession::racelog_binary()) +
                    " " + shell_quote(arg) + " </dev/null 2>&1 >/dev/null");
    EXPECT_EQ(err.status, 2);
    EXPECT_NE(err.output.find(std::string("\"") + arg +
                              "\"; usage: racelog [-h | --help | -V | --version | RACE.csv]\n"),
              std::string::npos)
        << err.output;
    EXPECT_EQ(std::count(err.output.begin(), err.output.end(), '\n'), 1) << err.output;
    EXPECT_TRUE(fs::is_empty(dir));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace racelog::e2e
