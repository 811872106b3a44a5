// The cursor while a program runs: a block, in a colour that shows on black,
// sent only to terminals that take the sequences, and put back on every way
// out. First what find_cursor_look makes of terminfo entries, then the bytes
// that the terminal demo sends in a tmux pane.

#include "forms/terminal/cursor_look.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/tmux_pane.h"

// After everything else: term.h defines macros named after capabilities.
#include <curses.h>
#include <term.h>
#undef lines
#undef columns

namespace racelog::forms {
namespace {

using test_support::TmuxPane;

TEST(CursorLook, FromTheTerminfoEntryOrFromTheTerminalsKnownToTakeTheSequences) {
  const std::string yellow = "\x1b]12;#ffff5f\a", navy = "\x1b]12;#00005f\a";
  struct Case {
    const char* term;
    std::string answer;  // to the question for the cursor colour
    bool asked;
    std::string steady, style_reset, colour, colour_on_light, colour_reset;
    bool marks_cell;  // a style but no colour: an underline on a cell in the terminal's colours
  } cases[] = {
      // The style goes back to the terminal's own (0), not to Se's block.
      {"xterm-256color", "", false, "\x1b[2 q", "\x1b[0 q", yellow, navy, "\x1b]112\a", false},
      {"vte-256color", "", false, "\x1b[2 q", "\x1b[0 q", yellow, navy, "\x1b]112\a", false},
      {"alacritty", "", false, "\x1b[2 q", "\x1b[0 q", yellow, navy, "\x1b]112\a", false},
      // No Cs or Cr in its entry: its colour is set only once it reports
      // the one to put back.
      {"st-256color", "rgb:cccc/cccc/cccc", true, "\x1b[2 q", "\x1b[0 q", yellow, navy,
       "\x1b]12;rgb:cccc/cccc/cccc\a", false},
      {"st-256color", "", true, "\x1b[2 q", "\x1b[0 q", "", "", "", true},
      // No Ss, Se, Cs or Cr in its entry, though it takes them.
      {"rxvt-unicode-256color", "rgb:0000/0000/0000", true, "\x1b[2 q", "\x1b[0 q", yellow, navy,
       "\x1b]12;rgb:0000/0000/0000\a", false},
      {"rxvt-unicode-256color", "", true, "\x1b[2 q", "\x1b[0 q", "", "", "", true},
      // Nothing for a terminal that takes none of them.
      {"vt100", "", false, "", "", "", "", "", false},
      {"linux", "", false, "", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " answering " + c.answer);
    int error = 0;
    ASSERT_EQ(setupterm(const_cast<char*>(c.term), -1, &error), OK) << "no terminfo entry";
    bool asked = false;
    const CursorLook look = find_cursor_look(c.term, [&] {
      asked = true;
      return c.answer;
    });
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(look.style_for(kSteadyBlock), c.steady);
    EXPECT_EQ(look.style_for(kBlinkingBlock), c.steady.empty() ? "" : "\x1b[1 q");
    EXPECT_EQ(look.style_reset, c.style_reset);
    EXPECT_EQ(look.colour, c.colour);
    EXPECT_EQ(look.colour_on_light, c.colour_on_light);
    EXPECT_EQ(look.colour_reset, c.colour_reset);
    EXPECT_EQ(look.marks_cell(), c.marks_cell);
    del_curterm(cur_term);
  }
}

TEST(CursorLook, OnlyAColourComesBackFromAReply) {
  EXPECT_EQ(colour_in_reply("\x1b]12;rgb:ffff/0000/0000\a"), "rgb:ffff/0000/0000");
  EXPECT_EQ(colour_in_reply("x\x1b]12;rgb:00/00/00\x1b\\"), "rgb:00/00/00");
  EXPECT_EQ(colour_in_reply("\x1b]12;rgb:00/00"), "");  // cut short
  EXPECT_EQ(colour_in_reply("\x1b]12;\a"), "");
  EXPECT_EQ(colour_in_reply("\x1b]12;?\a"), "");
  EXPECT_EQ(colour_in_reply("\x1b]12;red\x1b[2J\a"), "");  // a control byte is no colour
  EXPECT_EQ(colour_in_reply("\x1b]11;rgb:00/00/00\a"), "");
}

class CursorInPane : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
  }
};

// The demo as terminal type `term`, started only once the file "go" exists,
// so that its output is recorded from its first byte.
void start_recorded(TmuxPane& pane, const std::string& term) {
  const std::string demo = std::string(RACELOG_BINARY_DIR) + "/tests/terminal_demo";
  ASSERT_EQ(pane.start("while [ ! -e go ]; do sleep 0.02; done; env -u NO_COLOR TERM=" + term +
                       " LANG=C.UTF-8 LC_ALL= " + TmuxPane::quote(demo) + " pid")
                .status,
            0);
  pane.record_output();
  ASSERT_EQ(std::system(("touch " + TmuxPane::quote((pane.dir() / "go").string())).c_str()), 0);
  ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
}

int demo_pid(const TmuxPane& pane) {
  int pid = 0;
  pane.wait_for([&] {
    const std::string text = pane.file("pid");
    pid = !text.empty() && text.back() == '\n' ? std::atoi(text.c_str()) : 0;
    return pid > 0;
  });
  return pid;
}

// Where `what` last occurs in the output, or npos.
size_t last(const std::string& out, const std::string& what) { return out.rfind(what); }

TEST_F(CursorInPane, TheBlockAndItsColourAtTheStartAndPutBackOnEveryWayOut) {
  const std::string set_style = "\x1b[2 q", put_back_style = "\x1b[0 q";
  const std::string set_colour = "\x1b]12;#ffff5f\a", put_back_colour = "\x1b]112\a";
  struct Case {
    const char* name;
    int signal;  // 0: end with F10
  } cases[] = {{"F10", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane pane(80, 25);
    start_recorded(pane, "alacritty");
    ASSERT_TRUE(pane.wait_for([&] {
      const std::string out = pane.output();
      return out.find(set_style) != std::string::npos && out.find(set_colour) != std::string::npos;
    })) << pane.output();
    if (c.signal == 0) {
      pane.send_bytes("\x1b[21~");
    } else {
      ASSERT_EQ(kill(demo_pid(pane), c.signal), 0);
    }
    ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
    ASSERT_TRUE(pane.wait_for([&] {
      const std::string out = pane.output();
      return last(out, put_back_style) != std::string::npos &&
             last(out, put_back_colour) != std::string::npos;
    })) << pane.output();
    const std::string out = pane.output();
    // Put back after the last time they were set.
    EXPECT_GT(last(out, put_back_style), last(out, set_style));
    EXPECT_GT(last(out, put_back_colour), last(out, set_colour));
    EXPECT_TRUE(pane.modes_restored());
  }
}

// Ctrl-Z: the terminal's own cursor comes back before the program stops, and
// the program's when it goes on. (The pane's program is in an orphaned
// process group, in which the system does not stop on Ctrl-Z: ncurses' stop
// returns at once, so both halves show in one go, as after fg in a shell.)
TEST_F(CursorInPane, CtrlZPutsTheCursorBackAndTheProgramTakesItAgainWhenItGoesOn) {
  const std::string set_style = "\x1b[2 q", put_back_style = "\x1b[0 q";
  const std::string set_colour = "\x1b]12;#ffff5f\a", put_back_colour = "\x1b]112\a";
  TmuxPane pane(80, 25);
  start_recorded(pane, "alacritty");
  ASSERT_TRUE(pane.wait_for([&] { return pane.output().find(set_style) != std::string::npos; }))
      << pane.capture();
  const size_t before = pane.output().size();
  pane.send_bytes("\x1a");  // Ctrl-Z
  ASSERT_TRUE(pane.wait_for([&] {
    const std::string out = pane.output();
    const size_t back = out.find(put_back_colour, before);
    return back != std::string::npos && out.find(put_back_style, before) < back + 16 &&
           out.find(set_colour, back) != std::string::npos && out.find(set_style, back) != std::string::npos;
  })) << ::testing::PrintToString(pane.output().substr(before));
  pane.send_bytes("a");  // still running, and counting keys
  EXPECT_TRUE(pane.wait_for([&] { return pane.line(8).find("key 1: 97;") == 0; })) << pane.capture();
  pane.send_bytes("\x1b[21~");
  ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  EXPECT_EQ(pane.exit_status(), 0);
  const std::string out = pane.output();
  EXPECT_GT(last(out, put_back_colour), last(out, set_colour));
}

// What the way out sends for the cursor style, by terminfo entry: the
// terminal's own style (ESC [ 0 q) wherever a style was set, whatever Se
// says (a steady block in xterm's and st's entries, a blinking one in VTE's);
// nothing where the terminal takes no style.
TEST_F(CursorInPane, TheStyleGoesBackToTheTerminalsOwnPerTerminfoEntry) {
  const std::string own = "\x1b[0 q";
  struct Case {
    const char* term;
    bool takes_style;
  } cases[] = {{"xterm-256color", true},        {"st-256color", true},
               {"vte-256color", true},          {"alacritty", true},
               {"rxvt-unicode-256color", true}, {"tmux-256color", true},
               {"screen-256color", false},      {"vt100", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TmuxPane pane(80, 25);
    start_recorded(pane, c.term);
    pane.send_bytes("\x18");  // Ctrl-X, which ends the demo as F10 does
    ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
    EXPECT_EQ(pane.exit_status(), 0);
    const std::string out = pane.output();
    if (!c.takes_style) {
      EXPECT_EQ(out.find(" q"), std::string::npos) << ::testing::PrintToString(out);
      continue;
    }
    // The output may still be on its way through tmux.
    ASSERT_TRUE(pane.wait_for([&] { return pane.output().find(own) != std::string::npos; }))
        << ::testing::PrintToString(pane.output());
    const std::string all = pane.output();
    // A steady block, or a steady underline where the colour stays the
    // terminal's.
    const size_t set = std::min(all.find("\x1b[2 q"), all.find("\x1b[4 q"));
    ASSERT_NE(set, std::string::npos) << ::testing::PrintToString(all);
    // After the last style sent, none but the terminal's own.
    const size_t back = all.rfind(own);
    EXPECT_GT(back, set);
    for (const char* other : {"\x1b[1 q", "\x1b[2 q", "\x1b[3 q", "\x1b[4 q", "\x1b[5 q", "\x1b[6 q"})
      EXPECT_LT(all.rfind(other) == std::string::npos ? 0 : all.rfind(other), back)
          << ::testing::PrintToString(other);
  }
}

TEST_F(CursorInPane, NothingOfTheKindForATerminalWithoutTheSequences) {
  TmuxPane pane(80, 25);
  start_recorded(pane, "vt100");
  pane.send_bytes("\x1b[2~");  // Ins, which would change the style
  EXPECT_TRUE(pane.wait_for([&] { return pane.line(8).find("key 1:") == 0; })) << pane.capture();
  pane.send_bytes("\x18");  // Ctrl-X, which ends the demo as F10 does
  EXPECT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  if (!pane.finished()) kill(demo_pid(pane), SIGTERM);
  ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  const std::string out = pane.output();
  EXPECT_EQ(out.find(" q"), std::string::npos) << "a cursor style";
  EXPECT_EQ(out.find("\x1b]12"), std::string::npos) << "a cursor colour";
  EXPECT_EQ(out.find("\x1b]112"), std::string::npos) << "a cursor colour";
}

}  // namespace
}  // namespace racelog::forms
