#pragma once
// A program run in a real terminal: a tmux pane on a server of its own, in
// a scratch directory that goes when the pane does. tmux plays the user's
// terminal emulator; a test types with send-keys and reads the pane back.
//
// Every real-terminal test runs through this one harness: the quoting, the
// private server, the script around the program and the files it leaves
// (the status protocol), and the bounded polls.
//
// The status protocol: around each run the pane's shell records the
// terminal modes before and after the program, then its exit status, then
// reads one line typed into the terminal. Each record is written whole
// under a temporary name and renamed into place, and the exit status is
// published only after the modes it guards are written, so that a test
// that has seen the status can read every record of the run.
//
// The server's socket lives in the scratch directory: when the pane goes,
// the server is killed and the socket removed with the directory.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace racelog::test_support {

// Long enough for a sanitizer build on a busy machine (a stuck program, not
// a slow one, runs out of it); polls end as soon as what they wait for holds.
inline constexpr std::chrono::milliseconds kWaitLimit{30000};

// Runs a command line through the shell; its exit status and output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult run_command(const std::string& command);
// `text` quoted for the shell.
std::string shell_quote(std::string_view text);
// Polls `ready` until it holds or kWaitLimit passes; whether it held.
bool poll(const std::function<bool()>& ready);

class TmuxPane {
 public:
  // Printed in the pane before a program starts (when asked for), so a
  // test can see that the shell's screen came back.
  static constexpr const char* kBeforeProgram = "before-program";

  static bool tmux_installed();
  static std::string quote(const std::string& s) { return shell_quote(s); }

  // A private server and a scratch directory for panes of cols x rows;
  // nothing runs until start().
  TmuxPane(int cols, int rows);
  // The same, running `command` at once with kBeforeProgram printed first.
  TmuxPane(const std::string& command, int cols, int rows);
  ~TmuxPane();  // kills the server; removes the directory and the socket
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The working directory of every run, where the program keeps its files.
  const std::filesystem::path& dir() const { return dir_; }
  // Whether the scratch directory could be made.
  bool ready() const { return !dir_.empty(); }
  int height() const { return rows_; }

  // Runs `command` (a shell command line) in a new pane, in dir(), inside
  // the script of the status protocol; a run still going is killed first.
  // The result of tmux new-session.
  CommandResult start(const std::string& command, bool announce = false);
  // How many runs have started; the records below are the last run's.
  int runs() const { return runs_; }

  // Input: tmux key names split by the shell ("7 Tab F10"), key names one
  // by one, text typed as it stands, or bytes as a terminal sends them.
  void send_keys(const std::string& names) const;
  void send_key_names(const std::vector<std::string>& names) const;
  void type(std::string_view text) const;
  void send_bytes(std::string_view bytes) const;
  void resize(int cols, int rows) const;

  // What the pane shows: the whole text with wrapped lines joined (with the
  // attributes as escape sequences if asked), the rows as shown with their
  // attributes and trailing blanks (for a cell-by-cell reading), the rows as
  // text (at least the pane's height of them), the same without trailing
  // blanks, a tmux format such as "#{cursor_flag}", the cursor as (row,
  // column).
  std::string capture(bool escapes = false) const;
  std::string capture_cells() const;
  std::vector<std::string> rows() const;
  std::vector<std::string> lines() const;
  std::string line(std::size_t row) const;
  std::string format(const std::string& tmux_format) const;
  std::pair<int, int> cursor() const;

  // Bounded polls; false when the limit ran out.
  bool wait_for(const std::function<bool()>& ready) const;
  bool wait_for_text(const std::string& text) const;
  bool wait_row(int row, int col, const std::string& text) const;  // text shown from col on
  bool wait_cursor(int row, int col) const;
  // Until the tmux format shows `value`; what terminal state a program left
  // reaches tmux a moment after the program has ended.
  bool wait_format(const std::string& tmux_format, const std::string& value) const;

  // From record_output on, everything the program writes to the terminal.
  void record_output() const;
  std::string output() const;

  // The status protocol of the last run. finished() holds once the exit
  // status is published; the modes are written by then.
  bool finished() const;
  std::optional<int> exit_status() const;  // nullopt before the end
  bool modes_restored() const;             // the same `stty -g` after as before
  std::string stty_after() const;          // `stty -a` after the program
  // The line the shell read after the program, once it has read one.
  std::optional<std::string> line_read_back() const;

  // A file the program left in dir().
  std::string file(const std::string& name) const;

  // The session and the pane the program runs in, for tmux commands.
  static constexpr const char* kSession = "pane";
  static constexpr const char* kTarget = "pane:0.0";
  // Runs a tmux command on the private server: its status with its output
  // and errors.
  CommandResult tmux(std::string_view args) const;

 private:
  // Only what a tmux command prints (for reading the pane).
  std::string query(std::string_view args) const;
  std::string tmux_line(std::string_view args) const;
  std::filesystem::path record(const std::string& name) const;  // of the last run

  int cols_;
  int rows_;
  std::filesystem::path root_;  // dir(), the run records and the socket
  std::filesystem::path dir_;
  std::filesystem::path socket_;
  bool server_started_ = false;
  int runs_ = 0;
};

}  // namespace racelog::test_support
