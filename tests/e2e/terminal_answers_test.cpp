// Who the terminal is, from its answer: the test plays the terminal on a
// pseudo-terminal, racelog runs on the other side without VTE_VERSION (as
// over ssh or su -), and the test answers the device-attributes requests as
// VTE does, as xterm does, late, or not at all. A VTE answer gives the key
// guide that names Ctrl-R and Ctrl-X; no answer, however it comes, acts as
// typed keys, and keys typed while the program waits for the answer are
// kept.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e/support/tmux_session.h"

namespace racelog::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSecondaryRequest = "\x1b[>c";
constexpr const char* kPrimaryRequest = "\x1b[c";
constexpr const char* kPrimaryAnswer = "\x1b[?62;22c";
constexpr const char* kPlainGuide = "press F1 to Clear, or F10 to Quit";
constexpr const char* kGuideWithAlternatives = "press F1/Ctrl-R to Clear, or F10/Ctrl-X to Quit";
constexpr const char* kCreatedBox = "1 database(s) created. Press a key";

// racelog on a pseudo-terminal of 80 x 25, in a scratch directory; the test
// reads everything it writes and writes what the terminal would send.
class PlayedTerminal {
 public:
  PlayedTerminal() {
    char name[] = "/tmp/racelog-pty-XXXXXX";
    if (mkdtemp(name) != nullptr) dir_ = name;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      unsetenv("VTE_VERSION");
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      const std::string binary = TmuxSession::racelog_binary();
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PlayedTerminal() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  PlayedTerminal(const PlayedTerminal&) = delete;
  PlayedTerminal& operator=(const PlayedTerminal&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0 && !dir_.empty(); }
  const std::string& output() const { return output_; }
  void send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Reads the program's output until `ready` holds for it (true) or the
  // wait limit passes or the program goes (false).
  bool read_until(const std::function<bool(const std::string&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + test_support::kWaitLimit;
    while (!ready(output_)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return ready(output_);  // the program has gone
      output_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  bool read_until_text(const std::string& text) {
    return read_until([&](const std::string& out) { return out.find(text) != std::string::npos; });
  }

  // Reads to the end of the output and waits for the program; its status.
  int finish() {
    read_until([](const std::string&) { return false; });
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    status_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  fs::path dir_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool status_ = false;
  std::string output_;
};

// Bells in `out` from `from` on: BEL bytes that do not end an operating
// system control (ESC ] ... BEL).
int bells(const std::string& out, size_t from) {
  int count = 0;
  for (size_t i = from; i < out.size(); ++i) {
    if (out[i] != '\a') continue;
    const size_t osc = out.rfind("\x1b]", i);
    const size_t ended = out.rfind('\a', i - 1);
    const bool ends_control =
        osc != std::string::npos && osc >= from && (ended == std::string::npos || ended < osc);
    if (!ends_control) ++count;
  }
  return count;
}

TEST(TerminalAnswers, AVteAnswerGivesTheGuideWithTheAlternativeKeys) {
  enum class When { AtOnce, AfterTheWait, Never };
  struct Case {
    const char* name;
    std::string secondary_answer;  // to ESC [ > c
    When when;
    bool type_enter_first;  // Enter typed before the answers come
    const char* guide;
  } cases[] = {
      {"VTE", "\x1b[>65;7600;1c", When::AtOnce, false, kGuideWithAlternatives},
      {"xterm", "\x1b[>41;379;0c", When::AtOnce, false, kPlainGuide},
      {"tmux", "\x1b[>84;0;0c", When::AtOnce, false, kPlainGuide},
      {"no answer", "", When::Never, false, kPlainGuide},
      // Too late to count: the program has gone on without it, and the
      // answer is dropped without a bell when it comes.
      {"VTE, after the wait", "\x1b[>65;7600;1c", When::AfterTheWait, false, kPlainGuide},
      // Enter typed while the program waits for the answers closes the box.
      {"VTE, Enter typed first", "\x1b[>65;7600;1c", When::AtOnce, true, kGuideWithAlternatives},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayedTerminal t;
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.read_until_text(kSecondaryRequest)) << ::testing::PrintToString(t.output());
    ASSERT_TRUE(t.read_until_text(kPrimaryRequest)) << ::testing::PrintToString(t.output());
    // The requests come before anything is drawn.
    EXPECT_EQ(t.output().find(kCreatedBox), std::string::npos);
    if (c.type_enter_first) t.send("\r");
    if (c.when == When::AtOnce) t.send(c.secondary_answer + kPrimaryAnswer);
    ASSERT_TRUE(t.read_until_text(kCreatedBox)) << ::testing::PrintToString(t.output());
    const size_t box_at = t.output().find(kCreatedBox);
    if (c.when == When::AfterTheWait) t.send(c.secondary_answer + kPrimaryAnswer);
    if (!c.type_enter_first) t.send("\r");
    ASSERT_TRUE(t.read_until_text(c.guide)) << ::testing::PrintToString(t.output());
    const std::string other = c.guide == kPlainGuide ? kGuideWithAlternatives : kPlainGuide;
    EXPECT_EQ(t.output().find(other), std::string::npos);
    EXPECT_EQ(bells(t.output(), box_at), 0) << ::testing::PrintToString(t.output().substr(box_at));
    t.send("\x1b");
    EXPECT_EQ(t.finish(), 0);
  }
}

}  // namespace
}  // namespace racelog::e2e
