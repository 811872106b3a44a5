// Ctrl-C at the worksheet in a real terminal. With an edit on the screen it
// asks "Quit without storing the edits? (Y/N)" first: Y or a second Ctrl-C
// quits as Esc does (nothing stored, status 0), N goes back to the cell as
// it was. With nothing to lose it ends the program as an interrupt always
// has. SIGINT sent to the program is Ctrl-C typed.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

constexpr const char* kQuestion = "Quit without storing the edits? (Y/N)";

// The program that the pane's shell runs (its one child).
int program_pid(const TmuxSession& s) {
  const std::string shell =
      s.tmux(std::string("display-message -p -t ") + test_support::TmuxPane::kTarget + " '#{pane_pid}'")
          .output;
  const int sh = std::atoi(shell.c_str());
  int pid = 0;
  test_support::poll([&] {
    std::ifstream children("/proc/" + std::to_string(sh) + "/task/" + std::to_string(sh) + "/children");
    pid = 0;
    children >> pid;
    return pid > 0;
  });
  return pid;
}

enum class Interrupt { Typed, Signal };

void interrupt(TmuxSession& s, Interrupt how) {
  if (how == Interrupt::Typed) {
    s.bytes("\x03");
  } else {
    const int pid = program_pid(s);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
  }
}

TEST(Interrupt, AsksFirstWhenThereAreEditsAndOnlyThen) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> edit;  // keys from "n01"; typed as text unless a key name
    Interrupt how;
    std::string answer;  // bytes after the question; empty: no question comes
    int status;
  } cases[] = {
      {"nothing edited", {}, Interrupt::Typed, "", 128 + SIGINT},
      {"nothing edited, SIGINT", {}, Interrupt::Signal, "", 128 + SIGINT},
      {"weight, Y", {"Left", "2.5", "Tab"}, Interrupt::Typed, "Y", 0},
      {"weight, y", {"Left", "2.5", "Tab"}, Interrupt::Typed, "y", 0},
      {"weight, second Ctrl-C", {"Left", "2.5", "Tab"}, Interrupt::Typed, "\x03", 0},
      {"weight, SIGINT, Y", {"Left", "2.5", "Tab"}, Interrupt::Signal, "Y", 0},
      // A rating is lost as much as a weight, though it is never stored.
      {"rating still being typed, Y", {"7"}, Interrupt::Typed, "Y", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession s;
    ASSERT_TRUE(store_first_run(s));
    const StoredSet before = read_store(s.dir());
    s.start();
    expect_worksheet(s, SheetView{});
    for (const std::string& k : c.edit) {
      if (k == "Left" || k == "Tab")
        s.keys({k});
      else
        s.type(k);
    }
    if (!c.edit.empty())
      s.wait_for([&](const PaneScreen& now) { return !SheetView{}.shown_on(now); }, "the edit");
    interrupt(s, c.how);
    if (!c.answer.empty()) {
      const PaneScreen asked = s.wait_for_text(kQuestion);
      EXPECT_EQ(box_at(asked).text, kQuestion) << asked.dump();
      EXPECT_FALSE(s.finished());
      s.bytes(c.answer);
    }
    EXPECT_EQ(s.exit_status(), c.status);
    s.expect_terminal_restored();
    // Nothing stored: the set as the first run left it.
    const StoredSet after = read_store(s.dir());
    EXPECT_EQ(after.first_record, before.first_record);
    EXPECT_EQ(after.update_mark, 0);
    EXPECT_EQ(verify_store(s.dir()).status, 0);
  }
}

// N, or any key but Y and Ctrl-C, goes back to the cell as it was: the
// entry half typed, the cursor where it stood; F10 then stores it.
TEST(Interrupt, NGoesBackToTheCellAsItWas) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  for (const std::string answer : {"N", "n", "x"}) {
    SCOPED_TRACE(answer);
    TmuxSession s;
    start_first_run(s);
    s.keys({"Left"});
    s.type("2.5");
    SheetView typed;
    typed.weights[0] = "  2.5";
    const PaneScreen before =
        s.wait_for([&](const PaneScreen& now) { return typed.shown_on(now); }, "the weight being typed");
    const TmuxSession::Cursor cursor = s.cursor();
    s.bytes("\x03");
    s.wait_for_text(kQuestion);
    s.bytes(answer);
    const PaneScreen back =
        s.wait_for([&](const PaneScreen& now) { return now == before; }, "the cell as it was");
    EXPECT_EQ(back.difference(before), "");
    s.wait_for_cursor(cursor.row, cursor.col);
    // Still the same entry: one more digit goes on after the 2.5.
    s.type("1");
    typed.weights[0] = " 2.51";
    s.wait_for([&](const PaneScreen& now) { return typed.shown_on(now); }, "the entry going on");
    s.keys({"Tab"});
    end_run(s, "F10");
    const StoredSet stored = read_store(s.dir());
    EXPECT_EQ(stored.weight(0), 2.5);  // one decimal
    EXPECT_EQ(stored.weight(1), 1.0);
  }
}

}  // namespace
}  // namespace racelog::e2e
