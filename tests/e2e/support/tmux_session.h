#pragma once
// Runs the real racelog binary in a real terminal: a private tmux server
// (its own socket) with one 80 x 25 pane (or 80 x 24, as many terminals
// open) whose working directory is a fresh temporary directory. Keys go in with send-keys, the screen comes back with
// capture-pane. After the program ends, the pane's shell records its exit
// status and the terminal modes it left behind, then waits for one line of
// input so that a test can check the terminal echoes and reads lines again.
//
// Waiting is always a bounded poll of what the pane shows or of the files
// the pane writes; a wait that runs out fails the test with the screen.

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/pane_screen.h"

namespace racelog::e2e {

inline constexpr int kPaneRows = 25;
inline constexpr int kPaneCols = 80;

// Long enough for a sanitizer build on a busy machine; polls end as soon as
// what they wait for is there.
inline constexpr std::chrono::milliseconds kWaitLimit{20000};

// Runs a command line through the shell; its exit status and output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run_command(const std::string& command);
std::string shell_quote(std::string_view text);

class TmuxSession {
 public:
  static bool tmux_available();
  static std::string racelog_binary();
  static std::string racelog_db_binary();

  explicit TmuxSession(int rows = kPaneRows);
  ~TmuxSession();  // kills the server and removes the directory
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The pane's working directory, where racelog keeps its files.
  const std::filesystem::path& dir() const { return dir_; }

  // Starts racelog with `args` in a new pane (TERM=xterm-256color, a UTF-8
  // locale). Each session runs one program at a time: start again only
  // after exit_status() has answered.
  void start(const std::vector<std::string>& args = {});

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

  // Runs a tmux command on this session's server ("racelog:0.0" is the pane).
  CommandResult tmux(std::string_view args) const;

 private:

  int rows_;
  std::string socket_;
  std::filesystem::path dir_;
  bool started_ = false;
  int runs_ = 0;
};

}  // namespace racelog::e2e
