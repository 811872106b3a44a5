#pragma once
// The terminal's input bytes for the key decoder, read straight from the
// descriptor; a window-size change met while waiting is handed to a callback
// (which answers whether to hand the wait back as a timeout), and an interrupt taken as a key reads as the
// byte of Ctrl-C.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "forms/terminal/key_decoder.h"

namespace racelog::forms {

class TerminalInput : public ByteSource {
 public:
  TerminalInput(int fd, std::function<bool()> on_resize) : fd_(fd), on_resize_(std::move(on_resize)) {}

  int next_byte(int timeout_ms) override;

  // Bytes read before the decoder took over (keys typed while the terminal
  // was being asked who it is), read first.
  void read_first(const std::string& bytes) { early_ += bytes; }

 private:
  int fd_;
  std::function<bool()> on_resize_;
  std::string early_;
  size_t early_pos_ = 0;
  uint8_t buf_[256] = {};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

}  // namespace racelog::forms
