// racelog --help and --version as a user runs them: without a terminal, in
// a directory where they must leave no file behind.

#include <gtest/gtest.h>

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
  } cases[] = {{"--help", "Usage: racelog [--help | --version]"}, {"--version", "racelog 2.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const CommandResult r = run_command("cd " + shell_quote(dir.string()) + " && " +
                                        shell_quote(TmuxSession::racelog_binary()) + " " + c.arg +
                                        " </dev/null 2>/dev/null");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind(c.shown, 0), 0u) << r.output;
    EXPECT_TRUE(fs::is_empty(dir));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace racelog::e2e
