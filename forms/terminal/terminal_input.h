#pragma once
// The terminal's input bytes for the key decoder, read straight from the
// descriptor; a window-size change met while waiting is handed to a callback
// before the wait goes on.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "forms/terminal/key_decoder.h"

namespace racelog::forms {

class TerminalInput : public ByteSource {
 public:
  TerminalInput(int fd, std::function<void()> on_resize) : fd_(fd), on_resize_(std::move(on_resize)) {}

  int next_byte(int timeout_ms) override;

 private:
  int fd_;
  std::function<void()> on_resize_;
  uint8_t buf_[256] = {};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

}  // namespace racelog::forms
