#pragma once
// How many typed bytes still wait, unread by the program, in a pane's
// terminal: a test that must know a key has reached the program before it
// changes something else (the window size, say) waits for 0.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace racelog::testing {

// -1 when the terminal cannot be asked.
inline int unread_input(const std::string& tty_path) {
  const int fd = open(tty_path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  int waiting = -1;
  if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = -1;
  close(fd);
  return waiting;
}

}  // namespace racelog::testing
