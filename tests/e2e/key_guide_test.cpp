// Row 23 in a real terminal: the standard key guide, or, in a terminal
// built on VTE (which may take F1 and F10 for itself), the guide that also
// names Ctrl-R and Ctrl-X; read back cell for cell.

#include <gtest/gtest.h>

#include <string>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

namespace racelog::e2e {
namespace {

TEST(KeyGuide, NamesTheAlternativeKeysWhereTheTerminalIsBuiltOnVte) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const std::string plain = "Use Cursor Keys or Tab to Move, press F1 to Clear, or F10 to Quit              ";
  const std::string alternatives =
      "Use Cursor Keys or Tab to Move, press F1/Ctrl-R to Clear, or F10/Ctrl-X to Quit";
  struct Case {
    std::vector<std::string> environment;
    std::string guide;
  } cases[] = {
      {{}, plain},
      {{"VTE_VERSION="}, plain},
      {{"VTE_VERSION=7006"}, alternatives},  // lxterminal and xfce4-terminal on Debian 12
  };
  PaneScreen plain_screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.empty() ? "no VTE_VERSION" : c.environment[0]);
    TmuxSession s;
    s.start({}, c.environment);
    s.wait_for_text("1 database(s) created. Press a key");
    s.keys({"Enter"});
    SheetView view;
    view.key_guide = c.guide;
    const PaneScreen screen = expect_worksheet(s, view);
    ASSERT_EQ(c.guide.size(), 79u);
    for (int col = 0; col < 79; ++col)
      EXPECT_EQ(screen.at(23, col).ch, std::string(1, c.guide[col])) << "column " << col;
    EXPECT_EQ(screen.at(23, 79).ch, " ");
    // Every character in the key guide's look: the plain guide's. (Trailing
    // blanks come back from tmux without their colours.)
    if (c.environment.empty()) plain_screen = screen;
    const Look label = plain_screen.at(23, 0).look;
    for (int col = 0; col < 80; ++col) {
      if (screen.at(23, col).ch == " ") continue;
      EXPECT_EQ(screen.at(23, col).look, label) << "column " << col;
    }
    end_run(s, "Escape");
  }
}

}  // namespace
}  // namespace racelog::e2e
