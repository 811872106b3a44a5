// Closing the terminal window (the pane's program gets SIGHUP, its input
// ends): at the worksheet the program ends without a save, as nobody
// confirmed the edits, and leaves the set as it was; during a save the save
// finishes first, so the set is left unmarked with the new weight and the
// next start rebuilds nothing. The save is caught in the middle by strace
// holding its flushes back a while.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

extern char** environ;

namespace racelog::e2e {
namespace {

namespace fs = std::filesystem;

// The process ids of the programs running in dir.
std::vector<int> programs_in(const fs::path& dir) {
  std::vector<int> found;
  const fs::path wanted = fs::canonical(dir);
  const fs::path binary = fs::canonical(TmuxSession::racelog_binary());
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e1, e2;
    if (fs::read_symlink(entry.path() / "cwd", e1) == wanted &&
        fs::read_symlink(entry.path() / "exe", e2) == binary)
      found.push_back(std::stoi(name));
  }
  return found;
}

void close_window(TmuxSession& s) {
  s.tmux("kill-window -t " + std::string(test_support::TmuxPane::kTarget));
}

// The worksheet with the first weight changed to 2.5 on the screen.
void edit_first_weight(TmuxSession& s) {
  s.start();
  expect_worksheet(s, SheetView{});
  s.keys({"Left"});
  s.type("2.5");
  s.keys({"Tab"});
  SheetView typed;
  typed.weights[0] = "  2.5";
  s.wait_for([&](const PaneScreen& screen) { return typed.shown_on(screen); }, "the new weight");
}

TEST(HangUp, AtTheWorksheetTheProgramEndsWithoutASave) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  const StoredSet before = read_store(s.dir());
  edit_first_weight(s);
  ASSERT_FALSE(programs_in(s.dir()).empty());
  close_window(s);
  EXPECT_TRUE(test_support::poll([&] { return programs_in(s.dir()).empty(); })) << "the program did not end";
  const StoredSet after = read_store(s.dir());
  EXPECT_EQ(after.update_mark, 0);
  EXPECT_EQ(after.first_record, before.first_record);
  const CommandResult verify = verify_store(s.dir());
  EXPECT_EQ(verify.status, 0) << verify.output;
  // The next start opens the set at once: no rebuild.
  s.start();
  expect_worksheet(s, SheetView{});
  end_run(s, "Escape");
}

// The same holds for Ctrl-C typed during the save.
TEST(HangUp, DuringASaveTheSaveFinishesFirst) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  if (test_support::run_command("command -v strace >/dev/null 2>&1").status != 0)
    GTEST_SKIP() << "needs strace";
  struct Case {
    const char* name;
    std::function<void(TmuxSession&)> end;
  } cases[] = {{"closing the window", close_window}, {"Ctrl-C", [](TmuxSession& s) { s.bytes("\x03"); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession s;
    ASSERT_TRUE(store_first_run(s));
    edit_first_weight(s);
    const std::vector<int> pids = programs_in(s.dir());
    ASSERT_EQ(pids.size(), 1u);
    // Every flush of the program waits a fifth of a second before it is made.
    std::vector<std::string> args = {"strace", "-qq",
                                     "-o",     "/dev/null",
                                     "-e",     "trace=fdatasync",
                                     "-e",     "inject=fdatasync:delay_enter=200000",
                                     "-p",     std::to_string(pids[0])};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t strace = -1;
    ASSERT_EQ(posix_spawnp(&strace, "strace", nullptr, nullptr, argv.data(), environ), 0);
    // Attached once the program names its tracer.
    ASSERT_TRUE(test_support::poll([&] {
      return test_support::run_command("grep -q '^TracerPid:[[:space:]]*" + std::to_string(strace) +
                                       "$' /proc/" + std::to_string(pids[0]) + "/status")
                 .status == 0;
    })) << "strace cannot attach here";
    s.keys({"F10"});
    // The save has begun once its update mark is on disk.
    EXPECT_TRUE(test_support::poll([&] { return read_store(s.dir()).update_mark != 0; }));
    c.end(s);
    EXPECT_TRUE(test_support::poll([&] { return programs_in(s.dir()).empty(); }))
        << "the program did not end";
    ::kill(strace, SIGTERM);
    int status;
    ::waitpid(strace, &status, 0);
    const StoredSet after = read_store(s.dir());
    EXPECT_EQ(after.update_mark, 0) << "the save was cut short";
    EXPECT_EQ(after.weight(0), 2.5);
    const CommandResult verify = verify_store(s.dir());
    EXPECT_EQ(verify.status, 0) << verify.output;
  }
}

}  // namespace
}  // namespace racelog::e2e
