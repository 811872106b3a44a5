/*
 * Writes a request followed by the primary attributes request, then gathers input until the
 * primary answer, the time limit, a failed or ended read, or more than 4096 bytes stops it. Each
 * round sorts the whole buffer afresh, splitting terminal answers from typed bytes, so no parser
 * state is carried between reads. sort_answers does the same sorting once, over bytes already in
 * hand.
 */
#include "forms/terminal/terminal_query.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace racelog::forms {
namespace {

constexpr char kEsc = '\x1b';
constexpr const char* kPrimaryAttributesRequest = "\x1b[c";

// Monotonic, so setting the system clock cannot stretch or shorten the wait.
long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// The length of the answer that starts at `at` (an ESC), 0 when none starts
// there, -1 when one may start there but is cut off.
long answer_length(const std::string& b, size_t at, TerminalAnswers& out) {
  if (at + 1 >= b.size()) return -1;
  if (b[at + 1] == '[') {
    // CSI ? ... c or CSI > ... c: the device attributes.
    if (at + 2 >= b.size()) return -1;
    const char kind = b[at + 2];
    if (kind != '?' && kind != '>') return 0;
    size_t i = at + 3;
    while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
    if (i >= b.size()) return -1;
    if (b[i] != 'c') return 0;
    // For ESC [ > 6 5 ; 1 c at position 0, i stops at 7: secondary becomes ">65;1" (5 characters
    // from position 2) and the length is 8.
    if (kind == '?')
      out.primary = true;
    else
      out.secondary = b.substr(at + 2, i - at - 2);
    return static_cast<long>(i + 1 - at);
  }
  if (b[at + 1] == ']') {
    // OSC ... BEL or OSC ... ESC backslash.
    for (size_t i = at + 2; i < b.size(); ++i) {
      if (b[i] == '\a') {
        out.control = b.substr(at, i + 1 - at);
        return static_cast<long>(i + 1 - at);
      }
      if (b[i] == kEsc) {
        if (i + 1 >= b.size()) return -1;
        if (b[i + 1] != '\\') return 0;
        out.control = b.substr(at, i + 2 - at);
        return static_cast<long>(i + 2 - at);
      }
    }
    return -1;
  }
  return 0;
}

// Sorts `bytes`; whether the end may be an answer still coming.
bool sort_into(const std::string& bytes, TerminalAnswers& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == kEsc) {
      const long n = answer_length(bytes, i, out);
      if (n < 0) {
        // The cut-off tail counts as typed for this pass only; ask_terminal sorts again once more
        // bytes arrive, and it may then complete an answer.
        out.typed += bytes.substr(i);
        return true;
      }
      if (n > 0) {
        i += static_cast<size_t>(n);
        continue;
      }
    }
    // An ESC that starts no answer, such as an arrow key's, is kept as typed and the scan moves on
    // by one byte.
    out.typed += bytes[i++];
  }
  return false;
}

}  // namespace

TerminalAnswers sort_answers(const std::string& bytes) {
  TerminalAnswers out;
  sort_into(bytes, out);
  return out;
}

TerminalAnswers ask_terminal(int in_fd, int out_fd, const std::string& request, int limit_ms) {
  const std::string all = request + kPrimaryAttributesRequest;
  size_t written = 0;
  while (written < all.size()) {
    const ssize_t n = write(out_fd, all.data() + written, all.size() - written);
    if (n <= 0) return {};
    written += static_cast<size_t>(n);
  }
  std::string bytes;
  const long deadline = now_ms() + limit_ms;
  TerminalAnswers answers;
  for (;;) {
    // Starting from empty answers keeps the typed bytes of earlier passes from being added twice.
    answers = TerminalAnswers{};
    sort_into(bytes, answers);
    if (answers.primary) break;
    const long left = deadline - now_ms();
    if (left <= 0 || bytes.size() > 4096) break;
    pollfd p{in_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0) continue;  // a signal; the deadline still holds
    if (ready == 0) break;
    char buf[256];
    const ssize_t n = read(in_fd, buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return answers;
}

bool answers_as_vte(const TerminalAnswers& answers) { return answers.secondary.rfind(">65;", 0) == 0; }

}  // namespace racelog::forms
