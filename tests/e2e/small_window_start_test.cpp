// A start in a window too small for the worksheet: the notice names the
// size and the keys that act, and the program waits, touching no file,
// until the window is large enough (then it starts as usual) or the user
// gives up.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

namespace fs = std::filesystem;
using test_support::TmuxPane;

constexpr const char* kNotice =
    "The terminal has 60 columns and 20 rows; this program needs at least 80 columns and 23 rows. Make the "
    "window larger and it goes on. Meanwhile F10 or Ctrl-X, Esc and Ctrl-C end the program.";

// The notice as the pane shows it, its rows joined with single blanks.
std::string shown_notice(const TmuxPane& pane) {
  std::string text;
  for (const std::string& l : pane.lines()) {
    if (l.empty()) continue;
    if (!text.empty()) text += ' ';
    text += l;
  }
  return text;
}

bool dir_empty(const fs::path& dir) { return fs::is_empty(dir); }

// racelog in a 60 x 20 pane, once the notice shows; nothing in its directory.
void start_small(TmuxPane& pane) {
  ASSERT_EQ(pane.start("env -u VTE_VERSION TERM=xterm-256color LC_ALL=C.UTF-8 " +
                       TmuxPane::quote(TmuxSession::racelog_binary()))
                .status,
            0);
  ASSERT_TRUE(pane.wait_for([&] { return shown_notice(pane) == kNotice; })) << pane.capture();
  EXPECT_TRUE(dir_empty(pane.dir()));
}

TEST(SmallWindowStart, WaitsWithoutTouchingAFileAndStartsOnceTheWindowIsLargeEnough) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane(60, 20);
  start_small(pane);
  // Keys other than those of the notice do nothing.
  pane.send_bytes("7\t");
  pane.resize(80, 22);  // larger, not yet large enough
  ASSERT_TRUE(pane.wait_for([&] {
    return shown_notice(pane).find("80 columns and 22 rows;") != std::string::npos;
  })) << pane.capture();
  EXPECT_TRUE(dir_empty(pane.dir()));
  EXPECT_FALSE(pane.finished());

  pane.resize(80, 24);
  ASSERT_TRUE(pane.wait_for_text("1 database(s) created. Press a key")) << pane.capture();
  EXPECT_TRUE(fs::exists(pane.dir() / "racelog.dat"));
  pane.send_keys("Enter");
  // The worksheet of 24 rows, the cursor in "n01" with nothing typed.
  ASSERT_TRUE(pane.wait_row(23, 0, "Use Cursor Keys or Tab to Move, press F1 to Clear, or F10 to Quit"))
      << pane.capture();
  EXPECT_TRUE(pane.wait_row(7, 27, "  0.0")) << pane.capture();
  EXPECT_TRUE(pane.wait_cursor(7, 31)) << pane.capture();
  pane.send_keys("Escape");
  ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  EXPECT_EQ(pane.exit_status(), 0);
  EXPECT_TRUE(pane.modes_restored());
}

TEST(SmallWindowStart, GivingUpAtTheNoticeLeavesNoFile) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"Esc", "\x1b", 0}, {"F10", "\x1b[21~", 0}, {"Ctrl-X", "\x18", 0}, {"Ctrl-C", "\x03", 128 + SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane pane(60, 20);
    start_small(pane);
    pane.send_bytes(c.bytes);
    ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
    EXPECT_EQ(pane.exit_status(), c.status);
    EXPECT_TRUE(pane.modes_restored());
    EXPECT_TRUE(dir_empty(pane.dir())) << fs::directory_iterator(pane.dir())->path();
  }
}

}  // namespace
}  // namespace racelog::e2e
