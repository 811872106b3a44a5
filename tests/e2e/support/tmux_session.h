#pragma once
// Runs the real racelog binary in a real terminal: a pane of the shared
// tmux harness, 80 x 25 (or 80 x 24, as many terminals open), whose working
// directory is a fresh temporary directory. Keys go in with send-keys, the
// screen comes back cell by cell. After the program ends, the pane's shell
// records its exit status and the terminal modes it left behind, then waits
// for one line of input so that a test can check the terminal echoes and
// reads lines again.
//
// Waiting is always a bounded poll of what the pane shows or of the files
// the pane writes; a wait that runs out fails the test with the screen.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/pane_screen.h"
#include "support/tmux_pane.h"

namespace racelog::e2e {

inline constexpr int kPaneRows = 25;
inline constexpr int kPaneCols = 80;

using test_support::CommandResult;
using test_support::kWaitLimit;
using test_support::run_command;
using test_support::shell_quote;

class TmuxSession {
 public:
  static bool tmux_available();
  static std::string racelog_binary();
  static std::string racelog_db_binary();

  explicit TmuxSession(int rows = kPaneRows);
  ~TmuxSession() = default;  // the pane kills its server and removes the directory
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The pane's working directory, where racelog keeps its files.
  const std::filesystem::path& dir() const { return pane_.dir(); }

  // Starts racelog with `args` in a new pane (TERM=xterm-256color, a UTF-8
  // locale, no VTE_VERSION, then the "NAME=value" settings of
  // `environment`). Each session runs one program at a time: start again
  // only after exit_status() has answered.
  void start(const std::vector<std::string>& args = {}, const std::vector<std::string>& environment = {});
  // The same for another program of the build, with `environment` (shell
  // assignments such as "NAME='value'") before it.
  void start_program(const std::string& binary, const std::string& environment);
  // Whether the program of the last start has ended (no wait).
  bool finished() const;

  // Keys by tmux name ("Tab", "Escape", "F1", "BTab", "Up", ...).
  void keys(const std::vector<std::string>& names);
  // Text typed as it stands.
  void type(std::string_view text);
  // Raw bytes, for sequences tmux has no name for.
  void bytes(std::string_view raw);

  PaneScreen screen() const;
  // Waits until `ready` holds for the screen and returns that screen; on
  // running out of time, records a failure naming `what` with the last
  // screen, and returns it.
  PaneScreen wait_for(const std::function<bool(const PaneScreen&)>& ready, std::string_view what);
  PaneScreen wait_for_text(std::string_view text);

  struct Cursor {
    int row = -1;
    int col = -1;
    bool visible = false;
  };
  Cursor cursor() const;
  // Waits until the cursor shows at (row, col) and returns it; on running
  // out of time, records a failure with where it is.
  Cursor wait_for_cursor(int row, int col);

  // Waits for the program to end and returns its exit status (nullopt, with
  // a recorded failure, when it does not end in time).
  std::optional<int> exit_status();
  // After exit_status: the terminal modes the shell found (`stty -a`).
  std::string stty_after() const;
  // After exit_status: the pane's terminal is sane again: echo, canonical
  // line input, cursor visible, and a typed line comes back echoed on the
  // screen and read whole by the shell.
  void expect_terminal_restored();

  // Runs a tmux command on this session's server (TmuxPane::kTarget is the pane).
  CommandResult tmux(std::string_view args) const;

 private:
  test_support::TmuxPane pane_;
};

}  // namespace racelog::e2e
