/*
 * Turns signals into bytes on a pipe, so that a reader polling it can act on them outside the
 * handler. The SIGWINCH handler and wake_for_interrupt write one tagged byte each; drain_wakes
 * empties the pipe and folds repeated bytes into two flags.
 */
#include "forms/terminal/window_change.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace racelog::forms {
namespace {

int g_wake_pipe[2] = {-1, -1};  // the handlers write a byte here

constexpr char kResized = 'w';
constexpr char kInterrupted = 'i';

void wake(char why) {
  // The interrupted code may be about to check errno, so the write must not change it.
  int saved = errno;
  if (g_wake_pipe[1] >= 0) {
    ssize_t ignored = write(g_wake_pipe[1], &why, 1);
    (void)ignored;
  }
  errno = saved;
}

void on_window_change(int) { wake(kResized); }

}  // namespace

void open_wake_pipe() {
  if (g_wake_pipe[0] >= 0 || pipe(g_wake_pipe) != 0) return;
  for (int fd : g_wake_pipe) {
    int flags = fcntl(fd, F_GETFL);
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the loop in drain_wakes
    // ends once the pipe is empty.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

void wake_for_interrupt() { wake(kInterrupted); }

void watch_window_changes(struct sigaction& previous) {
  open_wake_pipe();
  struct sigaction winch {};
  winch.sa_handler = on_window_change;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &previous);
}

void stop_watching_window_changes(const struct sigaction& previous) {
  sigaction(SIGWINCH, &previous, nullptr);
}

int window_change_fd() { return g_wake_pipe[0]; }

Wakes drain_wakes() {
  Wakes wakes;
  char drain[64];
  ssize_t n;
  while ((n = read(g_wake_pipe[0], drain, sizeof drain)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (drain[i] == kInterrupted)
        wakes.interrupted = true;
      else
        wakes.resized = true;
    }
  }
  return wakes;
}

}  // namespace racelog::forms
