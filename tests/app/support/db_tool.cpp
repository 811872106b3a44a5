/*
 * Forks a child that becomes racelog-db, with three pipes as its standard streams, and collects
 * what it prints. The parent feeds the input and drains both outputs from one poll loop, then
 * reaps the child and turns its wait status into the result. The loop has to come before waitpid,
 * because a child blocked on a full output pipe would not exit.
 */
#include "app/support/db_tool.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace racelog::app::testing {

ToolResult run_racelog_db(const std::vector<std::string>& arguments, const std::string& input,
                          const std::string& dir) {
  ToolResult result;
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return result;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Closing in[1] here matters most: while the child holds a write end of its own standard
    // input, it would not see end of input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    std::string tool = RACELOG_BINARY_DIR "/racelog-db";
    std::vector<std::string> args = arguments;
    std::vector<char*> argv{tool.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Input and output go on together, so neither side can wait on a full pipe.
  ::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int to_child = in[1];
  if (input.empty()) {
    ::close(to_child);
    // poll skips entries with a negative descriptor, so -1 retires a pipe while the others keep
    // their places in the array.
    to_child = -1;
  }
  int open_outputs = 2;
  while (open_outputs > 0 || to_child >= 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // Takes any event, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // below then returns 0 and retires it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        ::close(to_child);
        to_child = -1;
      }
    }
  }
  int raw = 0;
  ::waitpid(child, &raw, 0);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

}  // namespace racelog::app::testing
