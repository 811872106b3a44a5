// The real terminal end to end: the demo program runs in a tmux pane and the
// test reads the pane back. tmux plays the user's terminal emulator.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "forms/screen/key_codes.h"
#include "support/tmux_pane.h"
#include "support/unread_input.h"

namespace racelog::forms {
namespace {

using test_support::TmuxPane;

// The demo program in a pane of its own, as terminal type `term`; it writes
// its process id to the file "pid".
// `environment`: more assignments for env ("NO_COLOR=1").
TmuxPane demo_pane(const std::string& term, int cols, int rows, const std::string& environment = "") {
  const std::string demo = std::string(RACELOG_BINARY_DIR) + "/tests/terminal_demo";
  return TmuxPane("env -u NO_COLOR TERM=" + term + " LANG=C.UTF-8 LC_ALL= " + environment + " " +
                      TmuxPane::quote(demo) + " pid",
                  cols, rows);
}

class NcursesTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxPane::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
  }
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(NcursesTerminalTest, DrawsBoxesColoursAndGlyphs) {
  struct Sample {
    std::string sgr, text;
  };
  struct Case {
    const char* term;
    std::vector<Sample> samples;
  } cases[] = {
      // 256 colours: the palette colours nearest to the text screen's, so
      // that light grey (248, #A8A8A8) and white (231) differ plainly.
      {"xterm-256color",
       {{"\x1b[38;5;87m\x1b[48;5;16m", "[cyan-37]"},
        {"\x1b[38;5;203m\x1b[48;5;16m", "[red-38]"},
        {"\x1b[38;5;231m\x1b[48;5;16m", "[white-41]"},
        {"\x1b[38;5;124m\x1b[48;5;16m", "[message-6]"},
        {"\x1b[38;5;16m\x1b[48;5;37m", "[current-9]"},
        {"\x1b[38;5;248m\x1b[48;5;19m", " "}}},
      // Eight colours: the bright ones bold.
      {"xterm",
       {{"\x1b[1m\x1b[36m\x1b[40m", "[cyan-37]"},
        {"\x1b[1m\x1b[31m\x1b[40m", "[red-38]"},
        {"\x1b[31m\x1b[40m", "[message-6]"},
        {"\x1b[30m\x1b[46m", "[current-9]"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TmuxPane pane = demo_pane(c.term, 80, 25);
    ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
    auto l = pane.lines();
    ASSERT_GE(l.size(), 25u);
    EXPECT_EQ(l[0], "╔" + repeat("═", 78) + "╗");
    EXPECT_EQ(l[1], "║ RACELOG forms demo" + std::string(59, ' ') + "║");
    EXPECT_EQ(l[2], "╚" + repeat("═", 78) + "╝");
    // Control bytes show as their glyphs; none reached the terminal as a control.
    EXPECT_EQ(l[6], "Glyphs:     ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂");
    EXPECT_EQ(l[13], std::string(18, ' ') + "║ A box with a double border               ║");
    EXPECT_EQ(l[24], "bottom row");
    std::string e = pane.capture(true);
    for (const Sample& s : c.samples)
      EXPECT_NE(e.find(s.sgr + s.text), std::string::npos) << s.text << "\n" << e;
  }
}

// A terminal without colours, and one with them under NO_COLOR (set and
// not empty), take the monochrome column of the attribute table.
TEST_F(NcursesTerminalTest, MonochromeTerminalUsesBoldAndReverse) {
  const struct {
    const char* term;
    const char* environment;
  } cases[] = {{"vt100", ""}, {"xterm-256color", "NO_COLOR=1"}, {"xterm", "NO_COLOR=yes"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.environment);
    TmuxPane pane = demo_pane(c.term, 80, 25, c.environment);
    ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
    EXPECT_EQ(pane.line(0), "╔" + repeat("═", 78) + "╗");
    std::string e = pane.capture(true);
    // Bright entries bold, the message and current attributes reverse, and no
    // colour at all.
    EXPECT_NE(e.find("\x1b[1m[cyan-37]"), std::string::npos) << e;
    EXPECT_NE(e.find("\x1b[7m[message-6]"), std::string::npos) << e;
    EXPECT_NE(e.find("\x1b[7m[current-9]"), std::string::npos) << e;
    EXPECT_FALSE(std::regex_search(e, std::regex("\x1b\\[(3|4|9|10)[0-7]m|\x1b\\[[34]8;"))) << e;
  }
  // An empty NO_COLOR asks for nothing: the colours stay.
  TmuxPane pane = demo_pane("xterm-256color", 80, 25, "NO_COLOR=");
  ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
  EXPECT_NE(pane.capture(true).find("\x1b[38;5;87m\x1b[48;5;16m[cyan-37]"), std::string::npos);
}

TEST_F(NcursesTerminalTest, DecodesKeysInTheirTerminalForms) {
  struct Case {
    const char* name;
    std::string bytes;
    int key;
  } cases[] = {
      {"F1 SS3", "\eOP", key::kF1},
      {"F1 CSI", "\e[11~", key::kF1},
      {"F4 CSI", "\e[14~", key::kF4},
      {"F5", "\e[15~", key::kF5},
      {"Up", "\e[A", key::kUp},
      {"Down SS3", "\eOB", key::kDown},
      {"Left", "\e[D", key::kLeft},
      {"Right", "\e[C", key::kRight},
      {"Home 1~", "\e[1~", key::kHome},
      {"Home H", "\e[H", key::kHome},
      {"Home OH", "\eOH", key::kHome},
      {"Home 7~", "\e[7~", key::kHome},
      {"End 4~", "\e[4~", key::kEnd},
      {"End F", "\e[F", key::kEnd},
      {"End OF", "\eOF", key::kEnd},
      {"End 8~", "\e[8~", key::kEnd},
      {"PgDn", "\e[6~", key::kPgDn},
      {"Del", "\e[3~", key::kDel},
      {"Shift-Tab", "\e[Z", key::kShiftTab},
      {"Ctrl-Home", "\e[1;5H", key::kCtrlHome},
      {"Backspace DEL", "\x7f", 8},
      {"Backspace BS", "\x08", 8},
      {"Enter", "\r", 13},
      {"Tab", "\t", 9},
      {"lone Esc", "\e", 27},
      {"e acute", "\xc3\xa9", 0x82},
      {"digit", "7", '7'},
  };
  TmuxPane pane = demo_pane("xterm-256color", 80, 25);
  ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
  int count = 0;
  for (const Case& c : cases) {
    pane.send_bytes(c.bytes);
    std::string want = "key " + std::to_string(++count) + ": " + std::to_string(c.key) + ";";
    EXPECT_TRUE(pane.wait_for([&] { return pane.line(8).find(want) == 0; }))
        << c.name << ": " << pane.line(8);
  }
  // An unknown sequence makes no key at all: the next key is counted next.
  pane.send_bytes("\e[99z");
  pane.send_bytes("x");
  std::string want = "key " + std::to_string(++count) + ": 120;";
  EXPECT_TRUE(pane.wait_for([&] { return pane.line(8).find(want) == 0; })) << pane.line(8);

  pane.send_bytes("\e[21~");  // F10 ends the demo
  ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  EXPECT_EQ(pane.exit_status(), 0);
}

// The terminal modes of a pane's terminal as `stty -a` tells them.
std::string stty_of(const std::string& tty) {
  std::string out;
  if (FILE* p = popen(("stty -a < " + TmuxPane::quote(tty) + " 2>&1").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return " " + std::regex_replace(out, std::regex("[;\n]"), " ") + " ";
}

// Ctrl-S and Ctrl-Q are keys while the program runs, not flow control; Ctrl-R
// reads as itself (the program binds it, as it binds Ctrl-X to end the
// demo); the shell gets flow control back afterwards.
TEST_F(NcursesTerminalTest, FlowControlIsOffAndCtrlKeysReadAsThemselves) {
  TmuxPane pane = demo_pane("xterm-256color", 80, 25);
  ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
  const std::string tty = pane.format("#{pane_tty}");
  const std::string during = stty_of(tty);
  EXPECT_NE(during.find(" -ixon "), std::string::npos) << during;
  struct Case {
    const char* name;
    std::string bytes;
    int key;
  } cases[] = {{"Ctrl-S", "\x13", 19}, {"Ctrl-Q", "\x11", 17}, {"Ctrl-R", "\x12", 18}};
  int count = 0;
  for (const Case& c : cases) {
    pane.send_bytes(c.bytes);
    const std::string want = "key " + std::to_string(++count) + ": " + std::to_string(c.key) + ";";
    EXPECT_TRUE(pane.wait_for([&] { return pane.line(8).find(want) == 0; }))
        << c.name << ": " << pane.line(8);
  }
  pane.send_bytes("\x18");  // Ctrl-X, which ends the demo as F10 does
  ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  EXPECT_EQ(pane.exit_status(), 0);
  EXPECT_TRUE(pane.modes_restored());
  const std::string after = stty_of(tty);
  EXPECT_NE(after.find(" ixon "), std::string::npos) << after;
}

// The cursor is a block throughout, so the current cell stands out: steady
// while typing over, blinking in insert mode.
TEST_F(NcursesTerminalTest, InsertModeCursorIsABlinkingBlock) {
  TmuxPane pane = demo_pane("xterm-256color", 80, 25);
  ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
  EXPECT_TRUE(pane.wait_format("#{cursor_flag} #{cursor_y} #{cursor_x}", "1 8 0"))
      << pane.format("#{cursor_flag} #{cursor_y} #{cursor_x}");
  pane.record_output();
  const std::string blinking = "\x1b[1 q", steady = "\x1b[2 q";
  pane.send_bytes("\e[2~");  // Ins
  ASSERT_TRUE(pane.wait_for([&] { return pane.output().find(blinking) != std::string::npos; }))
      << pane.output();
  pane.send_bytes("\e[2~");
  ASSERT_TRUE(pane.wait_for([&] {
    std::string out = pane.output();
    size_t b = out.find(blinking);
    return b != std::string::npos && out.find(steady, b) != std::string::npos;
  })) << pane.output();
  EXPECT_EQ(pane.output().find("\x1b[4 q"), std::string::npos) << "an underline";
  EXPECT_TRUE(pane.wait_format("#{cursor_flag} #{cursor_y} #{cursor_x}", "1 8 0"))
      << pane.format("#{cursor_flag} #{cursor_y} #{cursor_x}");
}

TEST_F(NcursesTerminalTest, MessageLineOnTheBottomRowOfEachTerminalSize) {
  struct Case {
    int rows;
    std::size_t message_row;
    std::string beneath;
  } cases[] = {{25, 24, "bottom row"}, {24, 23, "Press keys: F2 shows a message, F10 ends"}};
  for (const Case& c : cases) {
    TmuxPane pane = demo_pane("xterm-256color", 80, c.rows);
    ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
    EXPECT_EQ(pane.line(c.message_row), c.beneath);
    pane.send_bytes("\eOQ");  // F2
    EXPECT_TRUE(pane.wait_for([&] { return pane.line(c.message_row) == "A message on the message line"; }))
        << pane.capture();
    pane.send_bytes("a");  // the next key removes the message and still counts
    EXPECT_TRUE(pane.wait_for([&] { return pane.line(8).find("key 2: 97;") == 0; }));
    EXPECT_TRUE(pane.wait_for([&] { return pane.line(c.message_row) == c.beneath; })) << pane.capture();
  }
}

// The notice as the small pane shows it, its rows joined with single blanks.
std::string shown_notice(const TmuxPane& pane) {
  std::string text;
  for (const std::string& l : pane.lines()) {
    if (l.empty()) continue;
    if (!text.empty()) text += ' ';
    text += l;
  }
  return text;
}

TEST_F(NcursesTerminalTest, AWindowMadeTooSmallShowsTheNoticeTakesNoKeysAndComesBackWhole) {
  TmuxPane pane = demo_pane("xterm-256color", 80, 25);
  ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
  struct Size {
    int cols, rows;
  } sizes[] = {{60, 20}, {80, 22}, {79, 25}};
  int counted = 0;
  for (const Size& small : sizes) {
    SCOPED_TRACE(std::to_string(small.cols) + "x" + std::to_string(small.rows));
    pane.resize(small.cols, small.rows);
    const std::string notice = "The terminal has " + std::to_string(small.cols) + " columns and " +
                               std::to_string(small.rows) +
                               " rows; this program needs at least 80 columns and 23 rows. Make the window "
                               "larger and it goes on. Meanwhile F10 or Ctrl-X stores the edits and quits, "
                               "Esc quits without storing them, and Ctrl-C asks first when there are edits.";
    ASSERT_TRUE(pane.wait_for([&] { return shown_notice(pane) == notice; })) << pane.capture();
    EXPECT_TRUE(pane.wait_for([&] { return pane.format("#{cursor_flag}") == "0"; }));
    // Keys typed at a screen nobody can see do nothing.
    pane.send_bytes("a");
    pane.send_bytes("\eOQ");  // F2, which would show a message
    const std::string tty = pane.format("#{pane_tty}");
    ASSERT_TRUE(pane.wait_for([&] { return racelog::testing::unread_input(tty) == 0; })) << tty;
    pane.resize(80, 25);
    EXPECT_TRUE(pane.wait_for([&] {
      return pane.line(0) == "╔" + repeat("═", 78) + "╗" && pane.line(24) == "bottom row" &&
             pane.line(8).find("key " + std::to_string(counted) + ":") == 0;
    })) << pane.capture();
    EXPECT_TRUE(pane.wait_for([&] { return pane.format("#{cursor_flag}") == "1"; }));
    // The next key is the first one counted since.
    pane.send_bytes("b");
    const std::string want = "key " + std::to_string(++counted) + ": 98;";
    EXPECT_TRUE(pane.wait_for([&] { return pane.line(8).find(want) == 0; })) << pane.capture();
  }
  // The keys that end the run still do.
  pane.resize(60, 20);
  ASSERT_TRUE(pane.wait_for([&] { return shown_notice(pane).find("60 columns") != std::string::npos; }));
  pane.send_bytes("\e[21~");  // F10
  ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
  EXPECT_EQ(pane.exit_status(), 0);
  EXPECT_TRUE(pane.modes_restored());
}

TEST_F(NcursesTerminalTest, RefusesATerminalItCannotUse) {
  struct Case {
    const char* term;
    int cols, rows;
    const char* message;
  } cases[] = {
      {"dumb", 80, 25, "\"dumb\" cannot place the cursor"},
      {"dumb", 60, 20, "\"dumb\" cannot place the cursor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TmuxPane pane = demo_pane(c.term, c.cols, c.rows);
    ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
    EXPECT_EQ(pane.exit_status(), 1);
    EXPECT_NE(pane.capture().find(c.message), std::string::npos) << pane.capture();
    EXPECT_TRUE(pane.modes_restored());
  }
}

// The demo as terminal type `term` in `pane`, started only once the file
// "go" exists, so that its output is recorded from its first byte.
void start_recorded(TmuxPane& pane, const std::string& term) {
  const std::string demo = std::string(RACELOG_BINARY_DIR) + "/tests/terminal_demo";
  ASSERT_EQ(pane.start("while [ ! -e go ]; do sleep 0.02; done; env TERM=" + term +
                       " LANG=C.UTF-8 LC_ALL= " + TmuxPane::quote(demo) + " pid")
                .status,
            0);
  pane.record_output();
  ASSERT_EQ(std::system(("touch " + TmuxPane::quote((pane.dir() / "go").string())).c_str()), 0);
}

// A start in a window too small for the screen shows the notice with the
// keys that act, asks the terminal for 80 x 24 (where it reads such
// requests), and goes on as soon as the window is large enough.
TEST_F(NcursesTerminalTest, AStartInATooSmallWindowWaitsForItToGrow) {
  struct Case {
    const char* term;
    int cols, rows;
  } cases[] = {{"xterm-256color", 60, 20}, {"xterm-256color", 79, 25}, {"rxvt-unicode-256color", 80, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.cols) + "x" + std::to_string(c.rows));
    TmuxPane pane(c.cols, c.rows);
    start_recorded(pane, c.term);
    const std::string notice =
        "The terminal has " + std::to_string(c.cols) + " columns and " + std::to_string(c.rows) +
        " rows; this program needs at least 80 columns and 23 rows. Make the window "
        "larger and it goes on. Meanwhile F10 or Ctrl-X, Esc and Ctrl-C end the program.";
    ASSERT_TRUE(pane.wait_for([&] { return shown_notice(pane) == notice; })) << pane.capture();
    EXPECT_NE(pane.output().find("\x1b[8;24;80t"), std::string::npos) << pane.output();
    // Other keys only sound the bell.
    pane.send_bytes("a");
    const std::string tty = pane.format("#{pane_tty}");
    ASSERT_TRUE(pane.wait_for([&] { return racelog::testing::unread_input(tty) == 0; })) << tty;
    EXPECT_FALSE(pane.finished());
    pane.resize(80, 24);
    ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
    EXPECT_EQ(pane.line(0), "╔" + repeat("═", 78) + "╗");
    pane.send_bytes("b");  // the "a" was not taken for a key
    EXPECT_TRUE(pane.wait_for([&] { return pane.line(8).find("key 1: 98;") == 0; })) << pane.capture();
    pane.send_bytes("\x18");
    ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
    EXPECT_EQ(pane.exit_status(), 0);
    EXPECT_TRUE(pane.modes_restored());
  }
}

// The keys that end the program at the notice; Ctrl-C there ends it as an
// interrupt always has.
TEST_F(NcursesTerminalTest, TheKeysOfTheNoticeEndTheStart) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    bool given_up;
  } cases[] = {{"F10", "\x1b[21~", 0, true},
               {"Ctrl-X", "\x18", 0, true},
               {"Esc", "\x1b", 0, true},
               {"Ctrl-C", "\x03", 128 + SIGINT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane pane = demo_pane("xterm-256color", 60, 20);
    ASSERT_TRUE(pane.wait_for([&] {
      return shown_notice(pane).find("Ctrl-C end the program.") != std::string::npos;
    })) << pane.capture();
    pane.send_bytes(c.bytes);
    ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
    EXPECT_EQ(pane.exit_status(), c.status);
    EXPECT_TRUE(pane.modes_restored());
    EXPECT_TRUE(pane.wait_format("#{alternate_on}", "0"));
    EXPECT_EQ(pane.capture().find("the start was given up") != std::string::npos, c.given_up)
        << pane.capture();
  }
}

// However the demo ends, the shell gets its terminal back: the same modes,
// the normal screen, the cursor visible.
TEST_F(NcursesTerminalTest, HandsTheTerminalBackOnEveryWayOut) {
  struct Case {
    const char* name;
    int signal;  // 0: end with F10
    int status;
  } cases[] = {{"F10", 0, 0},
               {"SIGTERM", SIGTERM, 128 + SIGTERM},
               {"SIGINT", SIGINT, 128 + SIGINT},
               {"SIGHUP", SIGHUP, 128 + SIGHUP},
               {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
               // What abort() sends, as after an uncaught exception.
               {"SIGABRT", SIGABRT, 128 + SIGABRT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxPane pane = demo_pane("xterm-256color", 80, 25);
    ASSERT_TRUE(pane.wait_for_text("key 0: none")) << pane.capture();
    ASSERT_TRUE(pane.wait_format("#{alternate_on}", "1")) << pane.format("#{alternate_on}");
    if (c.signal == 0) {
      pane.send_bytes("\e[21~");
    } else {
      // The whole line, so that a pid read while it is written is not taken for another.
      ASSERT_TRUE(pane.wait_for([&] {
        const std::string pid = pane.file("pid");
        return !pid.empty() && pid.back() == '\n' && std::atoi(pid.c_str()) > 0;
      }));
      ASSERT_EQ(kill(std::atoi(pane.file("pid").c_str()), c.signal), 0);
    }
    ASSERT_TRUE(pane.wait_for([&] { return pane.finished(); })) << pane.capture();
    EXPECT_EQ(pane.exit_status(), c.status);
    EXPECT_TRUE(pane.modes_restored());
    // The program's last output may still be on its way through tmux.
    EXPECT_TRUE(pane.wait_format("#{alternate_on}", "0")) << pane.format("#{alternate_on}");
    EXPECT_TRUE(pane.wait_format("#{cursor_flag}", "1")) << pane.format("#{cursor_flag}");
    std::string screen = pane.capture();
    EXPECT_NE(screen.find(TmuxPane::kBeforeProgram), std::string::npos) << screen;
    EXPECT_EQ(screen.find("RACELOG forms demo"), std::string::npos) << screen;
  }
}

}  // namespace
}  // namespace racelog::forms
