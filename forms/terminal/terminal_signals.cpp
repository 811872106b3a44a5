#include "forms/terminal/terminal_signals.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>

#include "forms/terminal/window_change.h"

namespace racelog::forms {
namespace {

// Signals that end the program. The handler hands the terminal back, then
// the first kDieByDefault die of the signal as if nothing had caught it
// (ncurses' own handlers would exit instead), and the rest, the crash
// signals and abort()'s, go on to whatever handled them before: the
// default, or a sanitizer's report.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kEndingSignalCount = static_cast<int>(std::size(kEndingSignals));
constexpr int kDieByDefault = 4;

// What a signal handler needs to hand the terminal back. Only plain data.
struct EmergencyRestore {
  volatile sig_atomic_t armed = 0;
  int in_fd = -1;
  int out_fd = -1;
  bool have_termios = false;
  struct termios termios {};
  char reset[512] = {};
  size_t reset_len = 0;
  struct sigaction previous[kEndingSignalCount] = {};  // while the handler is installed
};
EmergencyRestore g_emergency;

// What the Ctrl-Z handler needs. Only plain data.
struct Suspend {
  char put_back[256] = {};
  size_t put_back_len = 0;
  char take_again[256] = {};
  size_t take_again_len = 0;
  volatile sig_atomic_t resumed = 0;
  bool installed = false;
  struct sigaction previous {};
};
Suspend g_suspend;

// While set, SIGINT wakes the key reader instead of ending the program.
volatile sig_atomic_t g_interrupt_as_key = 0;

void write_all(const char* bytes, size_t len) {
  while (len > 0) {
    const ssize_t n = write(g_emergency.out_fd, bytes, len);
    if (n <= 0) return;
    bytes += n;
    len -= static_cast<size_t>(n);
  }
}

void on_suspend(int sig) {
  if (g_emergency.armed) write_all(g_suspend.put_back, g_suspend.put_back_len);
  const struct sigaction& previous = g_suspend.previous;
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);  // ncurses' own: stops, and redraws when the program goes on
  } else if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL) {
    struct sigaction ours {};
    sigaction(sig, nullptr, &ours);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);  // stops here until SIGCONT
    sigaction(sig, &ours, nullptr);
  }
  if (g_emergency.armed) write_all(g_suspend.take_again, g_suspend.take_again_len);
  g_suspend.resumed = 1;
}

void on_ending_signal(int sig, siginfo_t* info, void*) {
  if (sig == SIGINT && g_interrupt_as_key && g_emergency.armed) {
    wake_for_interrupt();
    return;
  }
  if (g_emergency.armed) {
    g_emergency.armed = 0;
    if (g_emergency.reset_len > 0) {
      ssize_t ignored = write(g_emergency.out_fd, g_emergency.reset, g_emergency.reset_len);
      (void)ignored;
    }
    if (g_emergency.have_termios) tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.termios);
  }
  int i = 0;
  while (i < kEndingSignalCount && kEndingSignals[i] != sig) ++i;
  if (i < kDieByDefault || i == kEndingSignalCount) {
    signal(sig, SIG_DFL);
  } else {
    sigaction(sig, &g_emergency.previous[i], nullptr);
    // A fault raised by the kernel comes again when the instruction is
    // retried, now to the previous handler with its true details.
    if (info != nullptr && info->si_code > 0 && sig != SIGABRT) return;
  }
  // Delivered once this handler returns and unblocks it.
  raise(sig);
}

}  // namespace

bool save_terminal_modes(int in_fd, int out_fd) {
  g_emergency.have_termios = tcgetattr(in_fd, &g_emergency.termios) == 0;
  g_emergency.in_fd = in_fd;
  g_emergency.out_fd = out_fd;
  return g_emergency.have_termios;
}

void put_back_terminal_modes(int when) {
  if (g_emergency.have_termios) tcsetattr(g_emergency.in_fd, when, &g_emergency.termios);
}

void set_emergency_reset(const std::string& reset) {
  g_emergency.reset_len = std::min(reset.size(), sizeof g_emergency.reset);
  std::memcpy(g_emergency.reset, reset.data(), g_emergency.reset_len);
}

void install_ending_signal_handlers() {
  struct sigaction ending {};
  ending.sa_sigaction = on_ending_signal;
  sigemptyset(&ending.sa_mask);
  ending.sa_flags = SA_SIGINFO;
  for (int i = 0; i < kEndingSignalCount; ++i)
    sigaction(kEndingSignals[i], &ending, &g_emergency.previous[i]);
}

void remove_ending_signal_handlers() {
  for (int i = 0; i < kEndingSignalCount; ++i)
    sigaction(kEndingSignals[i], &g_emergency.previous[i], nullptr);
}

void set_suspend_bytes(const std::string& put_back, const std::string& take_again) {
  g_suspend.put_back_len = std::min(put_back.size(), sizeof g_suspend.put_back);
  std::memcpy(g_suspend.put_back, put_back.data(), g_suspend.put_back_len);
  g_suspend.take_again_len = std::min(take_again.size(), sizeof g_suspend.take_again);
  std::memcpy(g_suspend.take_again, take_again.data(), g_suspend.take_again_len);
}

void install_suspend_handler() {
  if (g_suspend.installed) return;
  struct sigaction suspend {};
  suspend.sa_handler = on_suspend;
  sigemptyset(&suspend.sa_mask);
  suspend.sa_flags = SA_RESTART;
  g_suspend.installed = sigaction(SIGTSTP, &suspend, &g_suspend.previous) == 0;
}

void remove_suspend_handler() {
  if (!g_suspend.installed) return;
  sigaction(SIGTSTP, &g_suspend.previous, nullptr);
  g_suspend.installed = false;
}

bool take_resumed() {
  if (!g_suspend.resumed) return false;
  g_suspend.resumed = 0;
  return true;
}

void set_interrupt_as_key(bool on) {
  if (on) open_wake_pipe();
  g_interrupt_as_key = on ? 1 : 0;
}

void arm_emergency_restore() { g_emergency.armed = 1; }
void disarm_emergency_restore() { g_emergency.armed = 0; }

}  // namespace racelog::forms
