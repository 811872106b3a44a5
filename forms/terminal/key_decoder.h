#pragma once
// Turns the bytes a terminal sends into key codes (key_codes.h).
//
// Escape sequences are read whole: a CSI sequence (ESC [ params final), an SS3
// sequence (ESC O final), or a sequence taken from the terminal description.
// A sequence that is not recognised is swallowed whole and gives no key, so it
// can never act as Esc followed by characters; the terminal's answers to the
// device-attributes requests (ESC [ ? ... c, ESC [ > ... c) are dropped
// without a complaint. Esc is a key only when nothing
// follows it within the escape delay.

#include <cstdint>
#include <map>
#include <string>

namespace racelog::forms {

// Where the decoder gets its bytes from.
class ByteSource {
 public:
  static constexpr int kTimeout = -1;  // nothing arrived in time
  static constexpr int kEnd = -2;      // no byte can come any more

  virtual ~ByteSource() = default;
  // The next byte (0..255), kTimeout or kEnd. timeout_ms < 0 waits for ever.
  virtual int next_byte(int timeout_ms) = 0;
};

class KeyDecoder {
 public:
  // How long the rest of a sequence may take after its ESC.
  static constexpr int kEscapeDelayMs = 40;

  // What one call of decode found.
  struct Result {
    // Swallowed: bytes that name no key here (an unknown sequence, a
    // character without a code page 437 byte or whose byte is a control
    // code). Ignored: bytes that carry no
    // key and deserve no complaint (NUL, the first of two ESCs, a
    // device-attributes answer).
    enum Kind { Key, Swallowed, Ignored, End } kind;
    int key = 0;  // for Key
  };

  explicit KeyDecoder(bool utf8_input = true) : utf8_(utf8_input) {}

  // Adds a sequence from the terminal description (ESC included), which takes
  // precedence over the built-in forms.
  void add_sequence(const std::string& bytes, int key);

  // Reads one keystroke's bytes.
  Result decode(ByteSource& in);

  // Convenience: decodes until a key or the end (0).
  int next_key(ByteSource& in);

 private:
  int next(ByteSource& in, int timeout_ms);
  Result decode_escape(ByteSource& in);
  Result decode_utf8(ByteSource& in, int lead);
  static int csi_key(const std::string& params, char final_byte);
  static int ss3_key(const std::string& params, char final_byte);

  bool utf8_;
  int pushed_back_ = -1;  // a byte read past the end of a broken sequence
  std::map<std::string, int> sequences_;
};

}  // namespace racelog::forms
