#pragma once
// The message box and the keyboard read that it and the start sequence use.
// A message is formatted into the one buffer here, shown in a bordered box
// centred on the screen, and answered with one key; the box lives only for
// that call and the screen beneath comes back when it goes.

#include <cstdarg>

#include "forms/run/form_services.h"

namespace racelog::app {

inline constexpr int kMessageBufferSize = 256;

class MessageBox {
 public:
  explicit MessageBox(forms::FormServices& forms) : forms_(forms) {}
  MessageBox(const MessageBox&) = delete;
  MessageBox& operator=(const MessageBox&) = delete;

  // A printf-style message in a box centred on the screen; waits for one
  // key, removes the box and returns the key's code as get_key gives it.
  int show_message(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int show_message_v(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // One keystroke: its character code, or 256 times its scan code for a key
  // without one (F1 gives 15104); 0 when no key can come any more.
  int get_key();

 private:
  forms::FormServices& forms_;
  // The last message shown, cut to fit with its NUL.
  char message_[kMessageBufferSize] = {};
};

}  // namespace racelog::app
