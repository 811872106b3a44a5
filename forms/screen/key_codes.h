#pragma once
// Key codes of the form services: a key that produces a character gives its
// character code (1 to 255, code page 437); a key without one gives the
// negative of its keyboard scan code. 0 is never a key: a terminal returns it
// when no key can come any more.

namespace racelog::forms::key {

inline constexpr int kNone = 0;

inline constexpr int kCtrlC = 3;  // the interrupt, when the terminal reads it as a key
inline constexpr int kCtrlR = 0x12;
inline constexpr int kCtrlX = 0x18;

inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;

inline constexpr int kF1 = -59;
inline constexpr int kF2 = -60;
inline constexpr int kF3 = -61;
inline constexpr int kF4 = -62;
inline constexpr int kF5 = -63;
inline constexpr int kF6 = -64;
inline constexpr int kF7 = -65;
inline constexpr int kF8 = -66;
inline constexpr int kF9 = -67;
inline constexpr int kF10 = -68;
inline constexpr int kF11 = -133;
inline constexpr int kF12 = -134;

inline constexpr int kHome = -71;
inline constexpr int kUp = -72;
inline constexpr int kPgUp = -73;
inline constexpr int kLeft = -75;
inline constexpr int kCentre = -76;  // keypad 5
inline constexpr int kRight = -77;
inline constexpr int kEnd = -79;
inline constexpr int kDown = -80;
inline constexpr int kPgDn = -81;
inline constexpr int kIns = -82;
inline constexpr int kDel = -83;
inline constexpr int kShiftTab = -15;

inline constexpr int kCtrlLeft = -115;
inline constexpr int kCtrlRight = -116;
inline constexpr int kCtrlEnd = -117;
inline constexpr int kCtrlPgDn = -118;
inline constexpr int kCtrlHome = -119;
inline constexpr int kCtrlPgUp = -132;
inline constexpr int kCtrlUp = -141;
inline constexpr int kCtrlDown = -145;

// Shifted, Ctrl and Alt function keys F1..F10 (scan codes 0x54, 0x5E, 0x68 on).
inline constexpr int shift_f(int n) { return -(0x54 + n - 1); }
inline constexpr int ctrl_f(int n) { return -(0x5E + n - 1); }
inline constexpr int alt_f(int n) { return -(0x68 + n - 1); }
inline constexpr int f(int n) { return n <= 10 ? -(59 + n - 1) : (n == 11 ? kF11 : kF12); }

}  // namespace racelog::forms::key
