#pragma once
// The console of the record layer's rebuild, shown on the screen of the
// form services: its progress lines appear as they come, and its questions
// are answered on the keyboard with the answer echoed. The terminal stays in
// the form services' hands throughout, so the worksheet is drawn cleanly
// afterwards and the terminal modes never change under it.

#include <chrono>
#include <string>
#include <string_view>

#include "forms/run/form_services.h"
#include "records/store/console.h"

namespace racelog::app {

class WindowConsole final : public records::Console {
 public:
  explicit WindowConsole(forms::FormServices& forms) : forms_(forms) {}

  // Writes the text at the console's cursor ("\n" starts a new line; the
  // text scrolls at the bottom). The screen is drawn when the text holds a
  // new line, and text without one (the rebuild's progress marks, a
  // character each) at most once a refresh interval: each drawing is a
  // terminal update of its own, so a drawing per mark would cost the
  // rebuild thousands of them. Anything not yet drawn is drawn by the next
  // drawing or key read (a box, read_line).
  void write(std::string_view text) override;
  // Reads keys up to Enter, echoing characters and taking Backspace; the
  // cursor shows meanwhile. False when no key can come any more.
  bool read_line(std::string& line) override;

  // Where the text goes: the full-screen base window's rows that the
  // terminal shows in their places (all 25; the top 24 on a terminal of 24
  // rows; the top 22 on one of 23 rows, which leaves out row 22), shown
  // over the base window on first use.
  forms::Window& window();

  // The longest that text without a new line waits to be drawn.
  static constexpr std::chrono::milliseconds kRefreshInterval{40};

 private:
  forms::FormServices& forms_;
  forms::Window window_;
  std::chrono::steady_clock::time_point last_drawn_{};
};

}  // namespace racelog::app
