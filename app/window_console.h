#pragma once
// The console of the record layer's rebuild, shown in the full-screen base
// window: its progress lines appear there as they come, and its questions
// are answered on the keyboard with the answer echoed in the window. The
// terminal stays in the form services' hands throughout, so the worksheet is
// drawn cleanly afterwards and the terminal modes never change under it.

#include <string>
#include <string_view>

#include "forms/form_services.h"
#include "records/console.h"

namespace racelog::app {

class WindowConsole final : public records::Console {
 public:
  explicit WindowConsole(forms::FormServices& forms) : forms_(forms) {}

  // Writes the text at the base window's cursor ("\n" starts a new line;
  // the window scrolls at its bottom) and draws it at once.
  void write(std::string_view text) override;
  // Reads keys up to Enter, echoing characters and taking Backspace; the
  // cursor shows meanwhile. False when no key can come any more.
  bool read_line(std::string& line) override;

 private:
  forms::FormServices& forms_;
};

}  // namespace racelog::app
