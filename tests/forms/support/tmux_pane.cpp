/*
 * Drives a private tmux server by running one tmux client command per request through the shell.
 * The constructor starts a session whose script leaves the exit status and terminal modes as files
 * in the scratch directory, and the queries about the program's end read those files instead of
 * asking tmux. Screen queries take a fresh capture on each call, so two calls can see different
 * moments; the wait functions poll them until they agree with the test.
 */
#include "tmux_pane.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace racelog::forms::testing {

namespace {

namespace fs = std::filesystem;

// Blocks until the command closes its output. The status is the raw one from pclose, not an exit
// code.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status != nullptr) *status = rc;
  return out;
}

// A file that is missing reads as empty text.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TmuxPane::TmuxPane(const std::string& command, int cols, int rows) : rows_(rows) {
  static std::atomic<int> counter{0};
  socket_ = "racelog-forms-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  dir_ = fs::temp_directory_path() / socket_;
  fs::create_directories(dir_);
  // The status is written under another name and renamed last, so once `status` exists it is
  // complete and modes.after is too. The sleep keeps the pane readable for ten minutes.
  const std::string script = "cd " + quote(dir_.string()) + " && stty -g > modes.before; echo " + kBeforeProgram +
                             "; " + command +
                             "; echo $? > status.tmp; stty -g > modes.after; mv status.tmp status; exec sleep 600";
  // Quoted twice: one shell is started by popen, another by tmux.
  run(tmux() + " -f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " +
      quote("sh -c " + quote(script)) + " 2>&1");
  run(tmux() + " set -s escape-time 0 2>&1");
}

// The server goes first, so that its programs are told to end before their directory is removed. A
// failed removal is ignored, not thrown.
TmuxPane::~TmuxPane() {
  run(tmux() + " kill-server >/dev/null 2>&1");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

bool TmuxPane::tmux_installed() {
  int status = 0;
  run("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}

// A quote inside closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string TmuxPane::quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// TMUX is unset so that the tests also run from inside a tmux session.
std::string TmuxPane::tmux() const { return "env -u TMUX tmux -L " + socket_; }

// Left unquoted so that the shell splits "7 Tab F10" into three keys.
void TmuxPane::send_keys(const std::string& names) const { run(tmux() + " send-keys " + names); }

void TmuxPane::send_bytes(const std::string& bytes) const {
  std::string hex;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    hex += b;
  }
  run(tmux() + " send-keys -H " + hex);
}

void TmuxPane::resize(int cols, int rows) const {
  run(tmux() + " resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

std::string TmuxPane::capture(bool escapes) const {
  return run(tmux() + " capture-pane -p -J" + (escapes ? " -e" : "") + " 2>/dev/null");
}

std::vector<std::string> TmuxPane::rows() const {
  std::vector<std::string> out;
  std::istringstream in(run(tmux() + " capture-pane -p 2>/dev/null"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  // Pads but never cuts, so a row below rows_ can be indexed even when the capture failed.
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
  std::string s = run(tmux() + " display-message -p " + quote(tmux_format));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// tmux reports x first, the pair holds the row first; (-1, -1) when nothing could be read.
std::pair<int, int> TmuxPane::cursor() const {
  int x = -1, y = -1;
  std::sscanf(format("#{cursor_x} #{cursor_y}").c_str(), "%d %d", &x, &y);
  return {y, x};
}

// 1200 sleeps of 25 ms make 30 seconds, plus the time `ready` itself takes.
bool TmuxPane::wait_for(const std::function<bool()>& ready) const {
  for (int i = 0; i < 1200; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return ready();
}

bool TmuxPane::wait_for_text(const std::string& text) const {
  return wait_for([&] { return capture().find(text) != std::string::npos; });
}

bool TmuxPane::wait_row(int row, int col, const std::string& text) const {
  return wait_for([&] {
    // `row` must lie within the pane; `col` counts bytes of the captured row.
    const std::string r = rows()[static_cast<std::size_t>(row)];
    return r.size() >= static_cast<std::size_t>(col) && r.compare(static_cast<std::size_t>(col), text.size(), text) == 0;
  });
}

bool TmuxPane::wait_cursor(int row, int col) const {
  return wait_for([&] { return cursor() == std::make_pair(row, col); });
}

void TmuxPane::record_output() const {
  run(tmux() + " pipe-pane -O " + quote("cat >> " + quote((dir_ / "out").string())));
}

std::string TmuxPane::output() const { return read_file(dir_ / "out"); }

bool TmuxPane::finished() const { return fs::exists(dir_ / "status"); }

// Ask finished() first: without the file this gives 0, the same as success.
int TmuxPane::exit_status() const { return std::atoi(read_file(dir_ / "status").c_str()); }

bool TmuxPane::modes_restored() const { return read_file(dir_ / "modes.before") == read_file(dir_ / "modes.after"); }

std::string TmuxPane::file(const std::string& name) const { return read_file(dir_ / name); }

}  // namespace racelog::forms::testing
