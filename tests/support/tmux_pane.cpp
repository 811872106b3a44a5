/*
 * Runs a command in a tmux pane on a private server and lets a test type at it, read its screen
 * and learn how it ended. The constructor makes a scratch directory holding the server's socket,
 * the pane's working directory and the record files; start() then runs a shell script there that
 * wraps the command. Keys and queries travel as shell command lines through run_command(), while
 * the exit status and terminal modes come back through files that the script writes. The pane runs
 * on its own, so the wait functions poll a condition until it holds or the time limit passes.
 */
#include "support/tmux_pane.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace racelog::test_support {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPollInterval{25};
// A Unix socket's path must fit in sockaddr_un (108 bytes on Linux).
constexpr std::size_t kSocketPathMax = 100;

// A missing file gives nullopt and an empty one an empty string, so a caller can tell "not yet
// written" from "nothing in it".
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh directory under the temporary directory, or under /tmp when that
// one's name would leave no room for the socket's.
fs::path make_root() {
  fs::path base = fs::temp_directory_path();
  // Measured with the template's X's still in place: mkdtemp replaces them one for one, so the
  // length stays the same.
  if ((base / "racelog-tmux-XXXXXX" / "tmux.sock").string().size() > kSocketPathMax) base = "/tmp";
  std::string pattern = (base / "racelog-tmux-XXXXXX").string();
  // The empty path marks failure; start() and the destructor both test for it.
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

// Inside single quotes the shell takes every character literally except the quote itself, so that
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. The
// result may be quoted again, as start() does for its script.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

CommandResult run_command(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  // A shell ended by a signal has no exit code and counts as -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The condition is tried before the deadline is looked at, so it runs at least once, and once more
// after the last sleep. A slow condition can overrun the limit, as nothing interrupts it.
bool poll(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxPane::tmux_installed() { return run_command("command -v tmux >/dev/null 2>&1").status == 0; }

TmuxPane::TmuxPane(int cols, int rows) : cols_(cols), rows_(rows) {
  root_ = make_root();
  if (root_.empty()) return;
  dir_ = root_ / "work";
  socket_ = root_ / "tmux.sock";
  fs::create_directories(dir_);
}

TmuxPane::TmuxPane(const std::string& command, int cols, int rows) : TmuxPane(cols, rows) {
  start(command, true);
}

TmuxPane::~TmuxPane() {
  // Before the directory goes, because the server is reached through the socket inside it.
  if (server_started_) tmux("kill-server");
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

// Dropping TMUX and the user's configuration keeps a surrounding session and personal settings out
// of the run. args is pasted in as shell text, so callers quote whatever needs it.
std::string TmuxPane::tmux_line(std::string_view args) const {
  return "env -u TMUX tmux -S " + shell_quote(socket_.string()) + " -f /dev/null " + std::string(args);
}

CommandResult TmuxPane::tmux(std::string_view args) const { return run_command(tmux_line(args) + " 2>&1"); }

// Error text is dropped here, where tmux() keeps it, so that a message cannot pass for screen
// contents; a failed query gives an empty string.
std::string TmuxPane::query(std::string_view args) const {
  return run_command(tmux_line(args) + " 2>/dev/null").output;
}

// The run number keeps a second start() from reading the first run's files: the second run's
// status is not the file of the first.
fs::path TmuxPane::record(const std::string& name) const {
  return root_ / (name + "." + std::to_string(runs_));
}

CommandResult TmuxPane::start(const std::string& command, bool announce) {
  if (root_.empty()) return {-1, "no scratch directory"};
  // The new session takes the same name, so the old one has to go first.
  if (server_started_) tmux(std::string("kill-session -t ") + kSession);
  ++runs_;
  auto path = [&](const std::string& name) { return shell_quote(record(name).string()); };
  // The script that the pane runs: the program between the two records of
  // the modes, then the exit status (published last, by a rename), then
  // one line read back from the terminal. The pane stays open so that it
  // can still be read. Like an interactive shell, the script outlives a
  // Ctrl-C typed at its program (the trap is a handler, so the program
  // starts with the default).
  const std::string script = "trap : INT; stty -g > " + path("modes.before") + " 2>&1; " +
                             (announce ? std::string("echo ") + kBeforeProgram + "; " : "") + command +
                             "\nst=$?; stty -g > " + path("modes.after") + " 2>&1; stty -a > " +
                             path("stty") + " 2>&1; echo \"exit=$st\" > " + path("status.tmp") + "; mv " +
                             path("status.tmp") + " " + path("status") +
                             "; IFS= read -r line; printf '%s' \"$line\" > " + path("readback.tmp") +
                             "; mv " + path("readback.tmp") + " " + path("readback") + "; exec sleep 3600";
  // The server stays up between runs (exit-empty off): a server that exits
  // with its last session could swallow the next run's new-session.
  const CommandResult created =
      tmux(std::string("new-session -d -s ") + kSession + " -x " + std::to_string(cols_) + " -y " +
           std::to_string(rows_) + " -c " + shell_quote(dir_.string()) + " " +
           shell_quote("exec sh -c " + shell_quote(script)) +
           " \\; set -s exit-empty off \\; set -s escape-time 0");
  // Set whatever the result, so that the destructor also stops a server left by a command that
  // failed partway.
  server_started_ = true;
  return created;
}

// The names go unquoted, so the shell splits them: "Up Up Enter" is three keys.
void TmuxPane::send_keys(const std::string& names) const {
  tmux(std::string("send-keys -t ") + kTarget + " " + names);
}

void TmuxPane::send_key_names(const std::vector<std::string>& names) const {
  std::string args = std::string("send-keys -t ") + kTarget;
  for (const std::string& name : names) args += " " + shell_quote(name);
  tmux(args);
}

// With -l the text is not looked up as key names: "Enter" types five letters.
void TmuxPane::type(std::string_view text) const {
  tmux(std::string("send-keys -t ") + kTarget + " -l " + shell_quote(text));
}

void TmuxPane::send_bytes(std::string_view bytes) const {
  std::string args = std::string("send-keys -t ") + kTarget + " -H";
  char hex[4];
  for (const char c : bytes) {
    // The cast stops a byte such as 0xe9 from being sign-extended to ffffffe9, which would not fit
    // the buffer.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    args += " ";
    args += hex;
  }
  tmux(args);
}

void TmuxPane::resize(int cols, int rows) const {
  tmux(std::string("resize-window -t ") + kSession + " -x " + std::to_string(cols) + " -y " +
       std::to_string(rows));
}

// -J joins wrapped lines, so text broken at the right margin is found whole, but a line here may
// span several rows. Use rows() for positions.
std::string TmuxPane::capture(bool escapes) const {
  return query(std::string("capture-pane -p -J") + (escapes ? " -e" : "") + " -t " + kTarget);
}

std::string TmuxPane::capture_cells() const {
  return query(std::string("capture-pane -p -e -N -t ") + kTarget);
}

std::vector<std::string> TmuxPane::rows() const {
  std::vector<std::string> out;
  std::istringstream in(query(std::string("capture-pane -p -t ") + kTarget));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  // Padded so that a row index below rows_ is valid even when the query fails.
  if (out.size() < static_cast<std::size_t>(rows_)) out.resize(static_cast<std::size_t>(rows_));
  return out;
}

std::vector<std::string> TmuxPane::lines() const {
  std::vector<std::string> out = rows();
  for (std::string& l : out) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return out;
}

std::string TmuxPane::line(std::size_t row) const {
  const std::vector<std::string> all = lines();
  return row < all.size() ? all[row] : std::string();
}

std::string TmuxPane::format(const std::string& tmux_format) const {
  std::string s = query(std::string("display-message -p -t ") + kTarget + " " + shell_quote(tmux_format));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Returned row first, although tmux is asked for x first: "5 2" gives {2, 5}. Without an answer
// both stay -1.
std::pair<int, int> TmuxPane::cursor() const {
  int x = -1, y = -1;
  std::sscanf(format("#{cursor_x} #{cursor_y}").c_str(), "%d %d", &x, &y);
  return {y, x};
}

bool TmuxPane::wait_for(const std::function<bool()>& ready) const { return poll(ready); }

bool TmuxPane::wait_for_text(const std::string& text) const {
  return wait_for([&] { return capture().find(text) != std::string::npos; });
}

// row must lie within the pane. col counts bytes, so it matches the screen column only after
// single-byte characters. The size test keeps compare() from throwing on a shorter row.
bool TmuxPane::wait_row(int row, int col, const std::string& text) const {
  return wait_for([&] {
    const std::string r = rows()[static_cast<std::size_t>(row)];
    return r.size() >= static_cast<std::size_t>(col) &&
           r.compare(static_cast<std::size_t>(col), text.size(), text) == 0;
  });
}

bool TmuxPane::wait_cursor(int row, int col) const {
  return wait_for([&] { return cursor() == std::make_pair(row, col); });
}

bool TmuxPane::wait_format(const std::string& tmux_format, const std::string& value) const {
  return wait_for([&] { return format(tmux_format) == value; });
}

// Collects only what the pane prints from this call on, appending to one file shared by all runs.
void TmuxPane::record_output() const {
  tmux(std::string("pipe-pane -O -t ") + kTarget + " " +
       shell_quote("cat >> " + shell_quote((root_ / "out").string())));
}

std::string TmuxPane::output() const { return read_file(root_ / "out").value_or(""); }

// The script renames the status file into place, so once it exists its contents are complete.
bool TmuxPane::finished() const { return fs::exists(record("status")); }

std::optional<int> TmuxPane::exit_status() const {
  const std::optional<std::string> text = read_file(record("status"));
  if (!text || text->rfind("exit=", 0) != 0) return std::nullopt;
  // Skips the five characters of the prefix: "exit=3" gives 3.
  return std::atoi(text->c_str() + 5);
}

// False until the second record matches, so ask only after finished().
bool TmuxPane::modes_restored() const {
  const std::optional<std::string> before = read_file(record("modes.before"));
  return before && !before->empty() && before == read_file(record("modes.after"));
}

std::string TmuxPane::stty_after() const { return read_file(record("stty")).value_or(""); }

// The script reads this line after publishing the status, so a test must type it, with Enter, once
// the program has ended.
std::optional<std::string> TmuxPane::line_read_back() const { return read_file(record("readback")); }

std::string TmuxPane::file(const std::string& name) const { return read_file(dir_ / name).value_or(""); }

}  // namespace racelog::test_support
