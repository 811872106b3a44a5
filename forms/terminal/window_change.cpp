/*
 * Turns SIGWINCH into a readable pipe, so a resize can be handled in ordinary code. The pipe is
 * opened before the handler is installed and stays open when watching stops.
 */
#include "forms/terminal/window_change.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace racelog::forms {
namespace {

int g_wake_pipe[2] = {-1, -1};  // the SIGWINCH handler writes a byte here

void on_window_change(int) {
  // The interrupted code may be about to read errno.
  int saved = errno;
  if (g_wake_pipe[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(g_wake_pipe[1], &b, 1);
    (void)ignored;
  }
  errno = saved;
}

void open_wake_pipe() {
  if (g_wake_pipe[0] >= 0 || pipe(g_wake_pipe) != 0) return;
  // Non-blocking ends keep a full pipe from hanging the handler and let draining stop once the
  // pipe is empty.
  for (int fd : g_wake_pipe) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

}  // namespace

void watch_window_changes(struct sigaction& previous) {
  open_wake_pipe();
  struct sigaction winch {};
  winch.sa_handler = on_window_change;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &previous);
}

void stop_watching_window_changes(const struct sigaction& previous) { sigaction(SIGWINCH, &previous, nullptr); }

int window_change_fd() { return g_wake_pipe[0]; }

void drain_window_changes() {
  char drain[64];
  while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
  }
}

}  // namespace racelog::forms
