#pragma once
// The console of the record layer's rebuild, shown on the screen of the
// form services: its progress lines appear as they come, and its questions
// are answered on the keyboard with the answer echoed. The terminal stays in
// the form services' hands throughout, so the worksheet is drawn cleanly
// afterwards and the terminal modes never change under it.

#include <string>
#include <string_view>

#include "forms/run/form_services.h"
#include "records/store/console.h"

namespace racelog::app {

class WindowConsole final : public records::Console {
 public:
  explicit WindowConsole(forms::FormServices& forms) : forms_(forms) {}

  // Writes the text at the console's cursor ("\n" starts a new line; the
  // text scrolls at the bottom) and draws it at once.
  void write(std::string_view text) override;
  // Reads keys up to Enter, echoing characters and taking Backspace; the
  // cursor shows meanwhile. False when no key can come any more.
  bool read_line(std::string& line) override;

  // Where the text goes: the full-screen base window's rows that the
  // terminal shows in their places (all 25; the top 24 on a terminal of 24
  // rows; the top 22 on one of 23 rows, which leaves out row 22), shown
  // over the base window on first use.
  forms::Window& window();

 private:
  forms::FormServices& forms_;
  forms::Window window_;
};

}  // namespace racelog::app
