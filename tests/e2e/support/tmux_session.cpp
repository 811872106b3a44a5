/*
 * Drives a program inside a tmux pane and turns what the pane reports into gtest failures. A start
 * builds one shell command line with a fixed environment and hands it to the pane; keys then go
 * in, and the screen and cursor are polled until a condition holds. Failures are recorded without
 * stopping the test, so each wait still returns the last state it saw. The exit status has to be
 * waited for before the terminal checks, which read what the shell recorded after the program
 * ended.
 */
#include "e2e/support/tmux_session.h"

#include <gtest/gtest.h>

#include <sstream>

namespace racelog::e2e {

bool TmuxSession::tmux_available() { return test_support::TmuxPane::tmux_installed(); }

std::string TmuxSession::racelog_binary() { return RACELOG_BINARY_DIR "/racelog"; }
std::string TmuxSession::racelog_db_binary() { return RACELOG_BINARY_DIR "/racelog-db"; }

TmuxSession::TmuxSession(int rows) : pane_(kPaneCols, rows) {
  if (!pane_.ready()) ADD_FAILURE() << "cannot make a temporary directory";
}

void TmuxSession::start(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  // VTE_VERSION of the terminal the tests run in would change the key guide,
  // and NO_COLOR the colours.
  std::string command = "env -u VTE_VERSION -u NO_COLOR TERM=xterm-256color LC_ALL=C.UTF-8 ";
  // These follow TERM and LC_ALL on the env command line, so a setting of the same name replaces
  // the fixed one. Each is quoted whole, which keeps a value with blanks in one piece.
  for (const auto& setting : environment) command += shell_quote(setting) + " ";
  command += shell_quote(racelog_binary());
  for (const auto& arg : args) command += " " + shell_quote(arg);
  const CommandResult created = pane_.start(command);
  if (created.status != 0) ADD_FAILURE() << "tmux new-session failed: " << created.output;
}

void TmuxSession::start_program(const std::string& binary, const std::string& environment) {
  // Here environment goes to the shell unquoted, because it may hold several assignments; the
  // caller has to quote the values.
  const std::string command = "env -u VTE_VERSION -u NO_COLOR TERM=xterm-256color LC_ALL=C.UTF-8 " +
                              environment + " " + shell_quote(binary);
  const CommandResult created = pane_.start(command);
  if (created.status != 0) ADD_FAILURE() << "tmux new-session failed: " << created.output;
}

bool TmuxSession::finished() const { return pane_.finished(); }

void TmuxSession::keys(const std::vector<std::string>& names) { pane_.send_key_names(names); }

void TmuxSession::type(std::string_view text) { pane_.type(text); }

void TmuxSession::bytes(std::string_view raw) { pane_.send_bytes(raw); }

PaneScreen TmuxSession::screen() const {
  return PaneScreen::parse(pane_.capture_cells(), pane_.height(), kPaneCols);
}

PaneScreen TmuxSession::wait_for(const std::function<bool(const PaneScreen&)>& ready, std::string_view what) {
  // Kept outside the poll so that the caller gets the very screen that ready accepted. A new
  // capture after the wait could already show something else.
  PaneScreen last;
  if (!pane_.wait_for([&] {
        last = screen();
        return ready(last);
      }))
    ADD_FAILURE() << "timed out waiting for " << what << "; the screen:\n" << last.dump();
  return last;
}

PaneScreen TmuxSession::wait_for_text(std::string_view text) {
  return wait_for([&](const PaneScreen& s) { return s.contains(text); }, "\"" + std::string(text) + "\"");
}

TmuxSession::Cursor TmuxSession::cursor() const {
  std::istringstream in(pane_.format("#{cursor_y} #{cursor_x} #{cursor_flag}"));
  Cursor c;
  int flag = 0;
  // When the answer cannot be read, visible stays false, so the polls that want a visible cursor
  // go on trying.
  if (in >> c.row >> c.col >> flag) c.visible = flag != 0;
  return c;
}

TmuxSession::Cursor TmuxSession::wait_for_cursor(int row, int col) {
  Cursor c;
  if (!pane_.wait_for([&] {
        c = cursor();
        // A hidden cursor at the right place does not count; the failure text says when that was
        // the case.
        return c.visible && c.row == row && c.col == col;
      }))
    ADD_FAILURE() << "timed out waiting for the cursor at " << row << "," << col << "; it is at " << c.row
                  << "," << c.col << (c.visible ? "" : ", hidden");
  return c;
}

std::optional<int> TmuxSession::exit_status() {
  if (!pane_.wait_for([&] { return pane_.finished(); })) {
    ADD_FAILURE() << "the program did not end; the screen:\n" << screen().dump();
    return std::nullopt;
  }
  // Read after the wait, since the record is about a finished program. A record that cannot be
  // parsed gets its own failure message, apart from a program that did not end.
  const std::optional<int> status = pane_.exit_status();
  if (!status) ADD_FAILURE() << "unreadable status record";
  return status;
}

std::string TmuxSession::stty_after() const { return pane_.stty_after(); }

CommandResult TmuxSession::tmux(std::string_view args) const { return pane_.tmux(args); }

void TmuxSession::expect_terminal_restored() {
  const std::string modes = " " + stty_after() + " ";
  // Compares whole words, so "echoe" is not taken for "echo". A mode is on when its plain name
  // appears and "-name" does not; a mode that is missing altogether counts as off.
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
  EXPECT_TRUE(pane_.wait_for([&] { return cursor().visible; })) << "the cursor is hidden after the run";

  // The number from runs() goes into the probe so that, where it differs between starts, text left
  // from an earlier one is not taken for this probe.
  const std::string probe = "terminal-probe-" + std::to_string(pane_.runs());
  type(probe);
  keys({"Enter"});
  wait_for_text(probe);  // echoed by the terminal itself
  std::optional<std::string> line;
  EXPECT_TRUE(pane_.wait_for([&] { return (line = pane_.line_read_back()).has_value(); }))
      << "the shell did not read a line after the run";
  // EXPECT_TRUE does not end the function, so an empty line must not be dereferenced. The line has
  // to equal the probe exactly: leftover input ahead of it would show up here.
  if (line) {
    EXPECT_EQ(*line, probe);
  }
}

}  // namespace racelog::e2e
