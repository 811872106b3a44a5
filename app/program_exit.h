#pragma once
// The program's one orderly way out, as the parts of the worksheet see it:
// the start-up check ends the program through it after each failure's box.
// Worksheet is the one implementation.

namespace racelog::app {

// Exit statuses. Every way out other than a normal run reports a failure.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;

class ProgramExit {
 public:
  // Removes the base window, shows the cursor, closes all record files,
  // restores the terminal, then writes `parting_line` (if any) to standard
  // output where the shell keeps it, and ends the process with `status`.
  // Never returns.
  [[noreturn]] virtual void quit_program(int status = kExitNormal, const char* parting_line = nullptr) = 0;

 protected:
  ~ProgramExit() = default;
};

}  // namespace racelog::app
