/*
 * Works on a session's pane from outside the program in it: changes its size and options, and
 * reads back its terminal's state and raw output. The terminal questions first ask tmux for the
 * pane's device and then go to that device directly. Recording has to start before the output of
 * interest, which can then be searched for the colour in force at an erase.
 */
#include "e2e/support/pane_control.h"

#include <regex>
#include <vector>

#include "support/unread_input.h"

namespace racelog::e2e {
namespace {

constexpr const char* kPane = test_support::TmuxPane::kTarget;

std::string pane_tty(TmuxSession& session) {
  std::string tty = session.tmux(std::string("display -p -t ") + kPane + " '#{pane_tty}'").output;
  while (!tty.empty() && (tty.back() == '\n' || tty.back() == ' ')) tty.pop_back();
  return tty;
}

}  // namespace

void resize_pane(TmuxSession& session, int cols, int rows) {
  session.tmux(std::string("resize-window -t ") + test_support::TmuxPane::kSession + " -x " +
               std::to_string(cols) + " -y " + std::to_string(rows));
}

// Separators become blanks, with one more at each end, so a setting can be sought as a whole word:
// " echo " is not found in " -echo ".
std::string stty_now(TmuxSession& session) {
  const CommandResult r = run_command("stty -a < " + shell_quote(pane_tty(session)) + " 2>&1");
  return " " + std::regex_replace(r.output, std::regex("[;\n]"), " ") + " ";
}

bool wait_input_read(TmuxSession& session) {
  const std::string tty = pane_tty(session);
  return test_support::poll([&] { return racelog::testing::unread_input(tty) == 0; });
}

void alternate_screen_off(TmuxSession& session) { session.tmux("set -wg alternate-screen off"); }

void record_output(TmuxSession& session, const std::string& file) {
  // Quoted twice: the inner quotes are for the shell in which tmux runs cat, the outer for the one
  // that runs tmux. With -o, a second call closes the open pipe.
  session.tmux(std::string("pipe-pane -o -t ") + kPane + " " + shell_quote("cat >> " + shell_quote(file)));
}

// Answers -2 if nothing was erased, -1 for the default background, else the colour's number:
// "ESC[104m ESC[J ESC[0m" gives 12, as the later reset does not count.
int background_at_last_erase(const std::string& output) {
  int bg = -1, at_erase = -2;
  const std::regex csi("\x1b\\[([0-9;]*)([A-Za-z@`])");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), csi); it != std::sregex_iterator();
       ++it) {
    const std::string params = (*it)[1], final_byte = (*it)[2];
    if (final_byte == "J") at_erase = bg;
    if (final_byte != "m") continue;
    std::vector<int> p;
    size_t start = 0;
    for (;;) {
      const size_t semi = params.find(';', start);
      const std::string one =
          params.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      p.push_back(one.empty() ? 0 : std::stoi(one));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == 0 || p[i] == 49)
        bg = -1;
      else if (p[i] >= 40 && p[i] <= 47)
        bg = p[i] - 40;
      else if (p[i] >= 100 && p[i] <= 107)
        bg = p[i] - 100 + 8;
      else if ((p[i] == 38 || p[i] == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        if (p[i] == 48) bg = p[i + 2];
        // Steps over the colour's index, or 38;5;44 would be taken for background 4.
        i += 2;
      }
    }
  }
  return at_erase;
}

}  // namespace racelog::e2e
