/*
 * Serves the key decoder one byte at a time from three sources in turn: bytes handed over early,
 * the rest of the last read, then a poll on the terminal and the wake pipe together. Ending is
 * sticky: once the input has ended, later calls return kEnd without polling again.
 */
#include "forms/terminal/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "forms/screen/key_codes.h"
#include "forms/terminal/window_change.h"

namespace racelog::forms {

int TerminalInput::next_byte(int timeout_ms) {
  if (early_pos_ < early_.size()) return static_cast<uint8_t>(early_[early_pos_++]);
  if (pos_ < len_) return buf_[pos_++];
  if (ended_) return kEnd;
  for (;;) {
    const int wake_fd = window_change_fd();
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = poll(fds, wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      ended_ = true;
      return kEnd;
    }
    if (n == 0) return kTimeout;
    if (wake_fd >= 0 && (fds[1].revents & POLLIN)) {
      // One drain can report both wakes; the resize callback then still runs before Ctrl-C is
      // returned.
      const Wakes wakes = drain_wakes();
      const bool hand_back = wakes.resized && on_resize_();
      if (wakes.interrupted) return key::kCtrlC;
      if (hand_back) return kTimeout;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      ssize_t got = read(fd_, buf_, sizeof buf_);
      if (got > 0) {
        len_ = static_cast<size_t>(got);
        pos_ = 0;
        return buf_[pos_++];
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      ended_ = true;  // end of file, hang-up or a read error
      return kEnd;
    }
  }
}

}  // namespace racelog::forms
