// A program run in a real terminal for the end-to-end tests: a tmux pane on
// a server of its own, in a scratch directory that goes when the pane does.
// tmux plays the user's terminal emulator; the test types with send-keys
// and reads the pane back.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace racelog::forms::testing {

class TmuxPane {
 public:
  // Printed in the pane before the program starts, so a test can see that
  // the shell's screen came back.
  static constexpr const char* kBeforeProgram = "before-program";

  // Runs `command` (a shell command line) in the scratch directory, in a
  // pane of cols x rows. A small script around it records the terminal
  // modes before and after it and its exit status, then keeps the pane open
  // so that it can still be read.
  TmuxPane(const std::string& command, int cols, int rows);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  static bool tmux_installed();
  // `s` quoted for the shell.
  static std::string quote(const std::string& s);

  // Input: tmux key names ("7 Tab F10"), or bytes as a terminal sends them.
  void send_keys(const std::string& names) const;
  void send_bytes(const std::string& bytes) const;
  void resize(int cols, int rows) const;

  // What the pane shows: the whole text with wrapped lines joined (with the
  // attributes as escape sequences if asked), the rows as shown (at least
  // the pane's height of them), the same without trailing blanks, a
  // tmux format such as "#{cursor_flag}", the cursor as (row, column).
  std::string capture(bool escapes = false) const;
  std::vector<std::string> rows() const;
  std::vector<std::string> lines() const;  // rows without their trailing blanks
  std::string line(std::size_t row) const;
  std::string format(const std::string& tmux_format) const;
  std::pair<int, int> cursor() const;

  // Polls until `ready` holds; gives up after a generous while (a stuck
  // program, not a slow one) so that the test fails instead of hanging.
  bool wait_for(const std::function<bool()>& ready) const;
  bool wait_for_text(const std::string& text) const;
  bool wait_row(int row, int col, const std::string& text) const;  // text shown from col on
  bool wait_cursor(int row, int col) const;

  // From record_output on, everything the program writes to the terminal.
  void record_output() const;
  std::string output() const;

  // The program's end, and files it left in the scratch directory.
  bool finished() const;
  int exit_status() const;
  bool modes_restored() const;
  std::string file(const std::string& name) const;

 private:
  std::string tmux() const;

  int rows_;
  std::string socket_;
  std::filesystem::path dir_;
};

}  // namespace racelog::forms::testing
