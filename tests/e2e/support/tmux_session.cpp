#include "e2e/support/tmux_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace racelog::e2e {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPollInterval{25};
constexpr const char* kTarget = "racelog:0.0";

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `ready` until it holds or the limit passes.
bool poll(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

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
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool TmuxSession::tmux_available() {
  return run_command("command -v tmux >/dev/null 2>&1").status == 0;
}

std::string TmuxSession::racelog_binary() { return RACELOG_BINARY_DIR "/racelog"; }
std::string TmuxSession::racelog_db_binary() { return RACELOG_BINARY_DIR "/racelog-db"; }

TmuxSession::TmuxSession(int rows) : rows_(rows) {
  static std::atomic<int> counter{0};
  socket_ = "racelog-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::string pattern = (fs::temp_directory_path() / "racelog-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return;
  }
  dir_ = fs::path(pattern) / "work";
  fs::create_directories(dir_);
  fs::create_directories(dir_.parent_path() / "meta");
}

TmuxSession::~TmuxSession() {
  if (started_) tmux("kill-server");
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_.parent_path(), ignored);
}

CommandResult TmuxSession::tmux(std::string_view args) const {
  return run_command("env -u TMUX tmux -L " + socket_ + " -f /dev/null " + std::string(args) +
                     " 2>&1");
}

void TmuxSession::start(const std::vector<std::string>& args) {
  if (started_) tmux("kill-session -t racelog");
  ++runs_;
  const fs::path meta = dir_.parent_path() / "meta";
  const std::string n = std::to_string(runs_);
  const std::string status = (meta / ("status." + n)).string();
  const std::string stty = (meta / ("stty." + n)).string();
  const std::string readback = (meta / ("readback." + n)).string();
  // The script that the pane runs: the program, then the record of how it
  // ended and of the terminal it left, then one line read back.
  const std::string script =
      "\"$0\" \"$@\"; st=$?; stty -a > " + shell_quote(stty) + " 2>&1; echo \"exit=$st\" > " +
      shell_quote(status + ".tmp") + "; mv " + shell_quote(status + ".tmp") + " " +
      shell_quote(status) + "; IFS= read -r line; printf '%s' \"$line\" > " +
      shell_quote(readback + ".tmp") + "; mv " + shell_quote(readback + ".tmp") + " " +
      shell_quote(readback) + "; exec sleep 3600";
  std::string command = "env TERM=xterm-256color LC_ALL=C.UTF-8 sh -c " + shell_quote(script) +
                        " " + shell_quote(racelog_binary());
  for (const auto& arg : args) command += " " + shell_quote(arg);
  // The server stays up between runs (exit-empty off): a server that exits
  // with its last session could swallow the next run's new-session.
  const CommandResult created =
      tmux("new-session -d -s racelog -x " + std::to_string(kPaneCols) + " -y " +
           std::to_string(rows_) + " -c " + shell_quote(dir_.string()) + " " +
           shell_quote(command) + " \\; set -s exit-empty off \\; set -s escape-time 0");
  if (created.status != 0) ADD_FAILURE() << "tmux new-session failed: " << created.output;
  started_ = true;
}

void TmuxSession::keys(const std::vector<std::string>& names) {
  std::string args = std::string("send-keys -t ") + kTarget;
  for (auto name : names) args += " " + shell_quote(name);
  tmux(args);
}

void TmuxSession::type(std::string_view text) {
  tmux(std::string("send-keys -t ") + kTarget + " -l " + shell_quote(text));
}

void TmuxSession::bytes(std::string_view raw) {
  std::string args = std::string("send-keys -t ") + kTarget + " -H";
  char hex[4];
  for (unsigned char c : raw) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    args += " ";
    args += hex;
  }
  tmux(args);
}

PaneScreen TmuxSession::screen() const {
  return PaneScreen::parse(tmux(std::string("capture-pane -p -e -N -t ") + kTarget).output, rows_,
                           kPaneCols);
}

PaneScreen TmuxSession::wait_for(const std::function<bool(const PaneScreen&)>& ready,
                                 std::string_view what) {
  PaneScreen last;
  if (!poll([&] {
        last = screen();
        return ready(last);
      }))
    ADD_FAILURE() << "timed out waiting for " << what << "; the screen:\n" << last.dump();
  return last;
}

PaneScreen TmuxSession::wait_for_text(std::string_view text) {
  return wait_for([&](const PaneScreen& s) { return s.contains(text); },
                  "\"" + std::string(text) + "\"");
}

TmuxSession::Cursor TmuxSession::cursor() const {
  std::istringstream in(
      tmux(std::string("display -p -t ") + kTarget + " '#{cursor_y} #{cursor_x} #{cursor_flag}'")
          .output);
  Cursor c;
  int flag = 0;
  if (in >> c.row >> c.col >> flag) c.visible = flag != 0;
  return c;
}

TmuxSession::Cursor TmuxSession::wait_for_cursor(int row, int col) {
  Cursor c;
  if (!poll([&] {
        c = cursor();
        return c.visible && c.row == row && c.col == col;
      }))
    ADD_FAILURE() << "timed out waiting for the cursor at " << row << "," << col << "; it is at "
                  << c.row << "," << c.col << (c.visible ? "" : ", hidden");
  return c;
}

std::optional<int> TmuxSession::exit_status() {
  const fs::path status = dir_.parent_path() / "meta" / ("status." + std::to_string(runs_));
  std::optional<std::string> text;
  if (!poll([&] { return (text = read_file(status)).has_value(); })) {
    ADD_FAILURE() << "the program did not end; the screen:\n" << screen().dump();
    return std::nullopt;
  }
  if (text->rfind("exit=", 0) != 0) {
    ADD_FAILURE() << "unreadable status record: " << *text;
    return std::nullopt;
  }
  return std::atoi(text->c_str() + 5);
}

std::string TmuxSession::stty_after() const {
  return read_file(dir_.parent_path() / "meta" / ("stty." + std::to_string(runs_)))
      .value_or("");
}

void TmuxSession::expect_terminal_restored() {
  const std::string modes = " " + stty_after() + " ";
  auto mode_on = [&](const std::string& name) {
    std::istringstream words(modes);
    std::string word;
    bool on = false;
    while (words >> word) {
      if (word == name) on = true;
      if (word == "-" + name) return false;
    }
    return on;
  };
  for (const char* mode : {"echo", "icanon", "isig", "icrnl", "opost", "onlcr"})
    EXPECT_TRUE(mode_on(mode)) << mode << " is off after the run:\n" << modes;
  // The program's last output may still be on its way through tmux.
  EXPECT_TRUE(poll([&] { return cursor().visible; })) << "the cursor is hidden after the run";

  const std::string probe = "terminal-probe-" + std::to_string(runs_);
  type(probe);
  keys({"Enter"});
  wait_for_text(probe);  // echoed by the terminal itself
  const fs::path readback = dir_.parent_path() / "meta" / ("readback." + std::to_string(runs_));
  std::optional<std::string> line;
  EXPECT_TRUE(poll([&] { return (line = read_file(readback)).has_value(); }))
      << "the shell did not read a line after the run";
  if (line) {
    EXPECT_EQ(*line, probe);
  }
}

}  // namespace racelog::e2e
