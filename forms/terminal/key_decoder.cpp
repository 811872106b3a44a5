#include "forms/terminal/key_decoder.h"

#include <vector>

#include "forms/screen/cp437.h"
#include "forms/screen/key_codes.h"

namespace racelog::forms {
namespace {

constexpr int kEscByte = 0x1B;

// Modifier bits of an xterm-style parameter (the parameter minus one).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

std::vector<int> split_params(const std::string& params) {
  std::vector<int> out;
  int value = -1;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 10000) value = 10000;
    } else if (c == ';') {
      out.push_back(value);
      value = -1;
    } else {
      return {};  // private markers such as '?', '<', '>' name no key here
    }
  }
  out.push_back(value);
  return out;
}

int modifiers_of(const std::vector<int>& p) {
  if (p.size() < 2 || p[1] < 1) return 0;
  return (p[1] - 1) & (kShift | kAlt | kCtrl);
}

int function_key(int n, int mods) {
  if (n > 10) return key::f(n);
  if (mods & kCtrl) return key::ctrl_f(n);
  if (mods & kAlt) return key::alt_f(n);
  if (mods & kShift) return key::shift_f(n);
  return key::f(n);
}

// Cursor and editing keys with their Ctrl forms where the keyboard has them.
int with_ctrl(int base, int mods) {
  if (!(mods & kCtrl)) return base;
  switch (base) {
    case key::kHome:
      return key::kCtrlHome;
    case key::kEnd:
      return key::kCtrlEnd;
    case key::kPgUp:
      return key::kCtrlPgUp;
    case key::kPgDn:
      return key::kCtrlPgDn;
    case key::kLeft:
      return key::kCtrlLeft;
    case key::kRight:
      return key::kCtrlRight;
    case key::kUp:
      return key::kCtrlUp;
    case key::kDown:
      return key::kCtrlDown;
    default:
      return base;
  }
}

// The keys of "ESC [ n ~" and its rxvt forms "ESC [ n ^" (Ctrl) and "ESC [ n $" (Shift).
int tilde_key(int n, int mods) {
  switch (n) {
    case 1:
    case 7:
      return with_ctrl(key::kHome, mods);
    case 2:
      return key::kIns;
    case 3:
      return key::kDel;
    case 4:
    case 8:
      return with_ctrl(key::kEnd, mods);
    case 5:
      return with_ctrl(key::kPgUp, mods);
    case 6:
      return with_ctrl(key::kPgDn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function_key(n - 10, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(n - 11, mods);
    case 23:
      return key::kF11;
    case 24:
      return key::kF12;
    default:
      return 0;
  }
}

// Keys named by a final letter, shared by the CSI and SS3 forms.
int letter_key(char final_byte, int mods) {
  switch (final_byte) {
    case 'A':
      return with_ctrl(key::kUp, mods);
    case 'B':
      return with_ctrl(key::kDown, mods);
    case 'C':
      return with_ctrl(key::kRight, mods);
    case 'D':
      return with_ctrl(key::kLeft, mods);
    case 'H':
      return with_ctrl(key::kHome, mods);
    case 'F':
      return with_ctrl(key::kEnd, mods);
    case 'E':
      return key::kCentre;
    case 'P':
      return function_key(1, mods);
    case 'Q':
      return function_key(2, mods);
    case 'R':
      return function_key(3, mods);
    case 'S':
      return function_key(4, mods);
    default:
      return 0;
  }
}

}  // namespace

void KeyDecoder::add_sequence(const std::string& bytes, int key) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == kEscByte && key != 0) sequences_[bytes] = key;
}

int KeyDecoder::next(ByteSource& in, int timeout_ms) {
  if (pushed_back_ >= 0) {
    int b = pushed_back_;
    pushed_back_ = -1;
    return b;
  }
  return in.next_byte(timeout_ms);
}

int KeyDecoder::next_key(ByteSource& in) {
  for (;;) {
    Result r = decode(in);
    if (r.kind == Result::Key) return r.key;
    if (r.kind == Result::End) return 0;
  }
}

KeyDecoder::Result KeyDecoder::decode(ByteSource& in) {
  int b = next(in, -1);
  if (b == ByteSource::kEnd) return {Result::End};
  if (b == ByteSource::kTimeout || b == 0) return {Result::Ignored};
  if (b == kEscByte) return decode_escape(in);
  if (b == 0x7F || b == 0x08) return {Result::Key, key::kBackspace};
  if (b == '\n' || b == '\r') return {Result::Key, key::kEnter};
  if (b < 0x80) return {Result::Key, b};
  if (utf8_) return decode_utf8(in, b);
  return {Result::Key, b};
}

KeyDecoder::Result KeyDecoder::decode_escape(ByteSource& in) {
  int b = next(in, kEscapeDelayMs);
  if (b == ByteSource::kTimeout || b == ByteSource::kEnd) return {Result::Key, key::kEsc};
  if (b == kEscByte) {
    // ESC ESC: the first one is a prefix (Alt, or a doubled Esc); the second
    // starts afresh and is Esc only if it stands alone.
    pushed_back_ = b;
    return {Result::Ignored};
  }
  std::string seq{static_cast<char>(kEscByte), static_cast<char>(b)};

  auto broken = [&](int c) {
    // A byte that cannot continue the sequence ends it; the byte itself is a
    // key of its own (it may be the ESC of the next sequence).
    if (c >= 0) pushed_back_ = c;
    return Result{Result::Swallowed};
  };
  auto known = [&](int builtin) {
    auto it = sequences_.find(seq);
    if (it != sequences_.end()) return Result{Result::Key, it->second};
    if (builtin != 0) return Result{Result::Key, builtin};
    return Result{Result::Swallowed};
  };

  if (b == '[') {
    int c = next(in, kEscapeDelayMs);
    if (c < 0) return broken(c);
    if (c == '[') {  // Linux console: ESC [ [ A .. ESC [ [ E are F1 .. F5
      seq += '[';
      int d = next(in, kEscapeDelayMs);
      if (d < 0x40 || d > 0x7E) return broken(d);
      seq += static_cast<char>(d);
      return known(d >= 'A' && d <= 'E' ? key::f(d - 'A' + 1) : 0);
    }
    std::string params;
    while (c >= 0x30 && c <= 0x3F) {
      params += static_cast<char>(c);
      seq += static_cast<char>(c);
      c = next(in, kEscapeDelayMs);
    }
    bool intermediate = false;
    while (c >= 0x20 && c <= 0x2F) {
      intermediate = true;
      seq += static_cast<char>(c);
      c = next(in, kEscapeDelayMs);
    }
    if (c < 0x40 || c > 0x7E) return broken(c);
    seq += static_cast<char>(c);
    // The terminal's answer to a device-attributes request that came after
    // the wait for it: no key, and nothing the user did wrong.
    if (!intermediate && c == 'c' && !params.empty() && (params[0] == '?' || params[0] == '>'))
      return {Result::Ignored};
    return known(intermediate ? 0 : csi_key(params, static_cast<char>(c)));
  }

  if (b == 'O') {
    int c = next(in, kEscapeDelayMs);
    std::string params;
    while (c >= 0x30 && c <= 0x3F) {
      params += static_cast<char>(c);
      seq += static_cast<char>(c);
      c = next(in, kEscapeDelayMs);
    }
    if (c < 0x40 || c > 0x7E) return broken(c);
    seq += static_cast<char>(c);
    return known(ss3_key(params, static_cast<char>(c)));
  }

  // ESC and one more byte: a terminal's own two-byte key, or Alt with a key,
  // which this keyboard does not have.
  return known(0);
}

int KeyDecoder::csi_key(const std::string& params, char final_byte) {
  std::vector<int> p = split_params(params);
  if (p.empty()) return 0;
  int mods = modifiers_of(p);
  int first = p[0] < 0 ? 1 : p[0];
  switch (final_byte) {
    case '~':
      return tilde_key(first, mods);
    case '^':
      return tilde_key(first, mods | kCtrl);
    case '$':
      return tilde_key(first, mods | kShift);
    case 'G':
      return key::kCentre;  // Linux console keypad 5
    case 'Z':
      return key::kShiftTab;
    default:
      // "ESC [ 1 ; 5 H" and friends; a first parameter other than 1 is
      // something else (a report), not a key.
      if (p[0] > 1) return 0;
      return letter_key(final_byte, mods);
  }
}

int KeyDecoder::ss3_key(const std::string& params, char final_byte) {
  std::vector<int> p = split_params(params);
  if (p.empty()) return 0;
  // Old xterms send "ESC O 5 P"; newer ones "ESC O 1 ; 5 P".
  int mods = p.size() >= 2 ? modifiers_of(p) : (p[0] > 1 ? (p[0] - 1) & 7 : 0);
  if (int k = letter_key(final_byte, mods)) return k;
  // The keypad in application mode.
  if (final_byte >= 'p' && final_byte <= 'y') return '0' + (final_byte - 'p');
  switch (final_byte) {
    case 'M':
      return key::kEnter;
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    default:
      return 0;
  }
}

KeyDecoder::Result KeyDecoder::decode_utf8(ByteSource& in, int lead) {
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
  if (extra == 0 || lead > 0xF4) return {Result::Swallowed};
  char32_t cp = static_cast<char32_t>(lead & (0x3F >> extra));
  for (int k = 0; k < extra; ++k) {
    int b = next(in, kEscapeDelayMs);
    if (b < 0 || (b & 0xC0) != 0x80) {
      if (b >= 0) pushed_back_ = b;
      return {Result::Swallowed};
    }
    cp = cp << 6 | static_cast<char32_t>(b & 0x3F);
  }
  // The glyphs of the control bytes (the arrow of 0x1B, say) would arrive
  // as Esc, Enter or Tab: a typed or pasted character is never a control key.
  auto byte = unicode_to_cp437(cp);
  if (!byte || *byte < 0x20) return {Result::Swallowed};
  return {Result::Key, *byte};
}

}  // namespace racelog::forms
