#include "forms/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/screen/key_codes.h"

namespace racelog::forms {
namespace {

// Bytes as a terminal sends them. A pause (the user stopping between keys)
// is a timeout for a reader that waits a short while, and is skipped by one
// that waits for ever; after the script the input has ended.
constexpr int kPause = 1000;

class ScriptSource : public ByteSource {
 public:
  explicit ScriptSource(std::vector<int> script) : script_(std::move(script)) {}
  int next_byte(int timeout_ms) override {
    while (pos_ < script_.size() && script_[pos_] == kPause) {
      ++pos_;
      if (timeout_ms >= 0) return kTimeout;
    }
    if (pos_ >= script_.size()) return kEnd;
    return script_[pos_++];
  }

 private:
  std::vector<int> script_;
  size_t pos_ = 0;
};

std::vector<int> bytes(const std::string& s) {
  std::vector<int> out;
  for (char c : s) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// Decodes everything, keys only; unknown sequences leave no trace.
std::vector<int> decode_all(KeyDecoder& decoder, std::vector<int> script) {
  ScriptSource in(std::move(script));
  std::vector<int> keys;
  for (int k; (k = decoder.next_key(in)) != 0;) keys.push_back(k);
  return keys;
}

struct Case {
  const char* name;
  std::string input;  // one keystroke after another, separated by pauses
  std::vector<int> keys;
};

std::vector<int> with_pauses(const std::string& input) {
  std::vector<int> script;
  for (int b : bytes(input)) script.push_back(b == '|' ? kPause : b);
  return script;
}

TEST(KeyDecoder, DecodesKeysInEveryFormTheyArriveIn) {
  const std::vector<Case> cases = {
      {"plain characters", "a1 ~", {'a', '1', ' ', '~'}},
      {"backspace as DEL or BS", "\x7f|\x08", {8, 8}},
      {"Enter as CR or LF", "\r|\n", {13, 13}},
      {"tab and control keys", "\t\x01", {9, 1}},
      {"F1-F4 as SS3", "\eOP|\eOQ|\eOR|\eOS", {key::kF1, key::kF2, key::kF3, key::kF4}},
      {"F1-F5 as CSI n ~",
       "\e[11~|\e[12~|\e[13~|\e[14~|\e[15~",
       {key::kF1, key::kF2, key::kF3, key::kF4, key::kF5}},
      {"F1-F5 on the Linux console",
       "\e[[A|\e[[B|\e[[C|\e[[D|\e[[E",
       {key::kF1, key::kF2, key::kF3, key::kF4, key::kF5}},
      {"F6-F10", "\e[17~|\e[18~|\e[19~|\e[20~|\e[21~", {key::kF6, key::kF7, key::kF8, key::kF9, key::kF10}},
      {"arrows CSI and SS3",
       "\e[A|\e[B|\e[D|\e[C|\eOA|\eOB|\eOD|\eOC",
       {key::kUp, key::kDown, key::kLeft, key::kRight, key::kUp, key::kDown, key::kLeft, key::kRight}},
      {"Home forms", "\e[1~|\e[H|\eOH|\e[7~", {key::kHome, key::kHome, key::kHome, key::kHome}},
      {"End forms", "\e[4~|\e[F|\eOF|\e[8~", {key::kEnd, key::kEnd, key::kEnd, key::kEnd}},
      {"editing and paging keys",
       "\e[2~|\e[3~|\e[5~|\e[6~|\e[Z",
       {key::kIns, key::kDel, key::kPgUp, key::kPgDn, key::kShiftTab}},
      {"Ctrl keys, xterm",
       "\e[1;5H|\e[1;5F|\e[5;5~|\e[6;5~",
       {key::kCtrlHome, key::kCtrlEnd, key::kCtrlPgUp, key::kCtrlPgDn}},
      {"Ctrl keys, rxvt",
       "\e[7^|\e[8^|\e[5^|\e[6^",
       {key::kCtrlHome, key::kCtrlEnd, key::kCtrlPgUp, key::kCtrlPgDn}},
      {"modified function keys",
       "\e[1;2P|\e[15;5~|\e[21;3~",
       {key::shift_f(1), key::ctrl_f(5), key::alt_f(10)}},
      {"keypad in application mode", "\eOM|\eOp|\eOy|\eOk", {key::kEnter, '0', '9', '+'}},
      {"lone Esc", "\e|", {key::kEsc}},
      {"Esc at the end of input", "\e", {key::kEsc}},
      {"Esc twice, apart", "\e|\e|", {key::kEsc, key::kEsc}},
      {"Esc then a key after a pause", "\e|a", {key::kEsc, 'a'}},
      {"code page 437 characters from UTF-8", "\xc3\xa9|\xe2\x96\x91", {0x82, 0xB0}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(decode_all(decoder, with_pauses(c.input)), c.keys) << c.name;
  }
}

// Whatever an unknown sequence holds, it never acts as Esc followed by its
// characters (which would abandon a form and type into it).
TEST(KeyDecoder, SwallowsUnknownSequencesWhole) {
  const std::vector<Case> cases = {
      {"unknown CSI final", "\e[99z|x", {'x'}},
      {"unknown tilde number", "\e[99~|x", {'x'}},
      {"private CSI report", "\e[?1;2c|x", {'x'}},
      {"CSI with intermediate", "\e[1 q|x", {'x'}},
      {"unknown SS3", "\eOz|x", {'x'}},
      {"Alt with a letter", "\ex|y", {'y'}},
      {"sequence cut short by a pause", "\e[1;|5", {'5'}},
      {"sequence broken by a new one", "\e[1\e[A", {key::kUp}},
      {"sequence broken by a control byte", "\e[2\r", {key::kEnter}},
      {"doubled Esc before a key's sequence", "\e\e[A", {key::kUp}},
      {"UTF-8 character without a byte", "\xe2\x82\xac|z", {'z'}},
      // The glyphs of the control bytes are no keys: pasting an arrow must
      // not act as Esc, nor a note as Enter.
      {"UTF-8 glyph of the Esc byte", "\xe2\x86\x90|z", {'z'}},
      {"UTF-8 glyph of the Enter byte", "\xe2\x99\xaa|z", {'z'}},
      {"stray UTF-8 continuation byte", "\x80|z", {'z'}},
      {"NUL", std::string("\0|z", 3), {'z'}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(decode_all(decoder, with_pauses(c.input)), c.keys) << c.name;
  }
}

TEST(KeyDecoder, ReportsWhatItSwallowed) {
  KeyDecoder decoder;
  ScriptSource in(with_pauses("\e[99z|\e\e|"));
  EXPECT_EQ(decoder.decode(in).kind, KeyDecoder::Result::Swallowed);
  EXPECT_EQ(decoder.decode(in).kind, KeyDecoder::Result::Ignored);  // first of two ESCs
  KeyDecoder::Result esc = decoder.decode(in);
  EXPECT_EQ(esc.kind, KeyDecoder::Result::Key);
  EXPECT_EQ(esc.key, key::kEsc);
  EXPECT_EQ(decoder.decode(in).kind, KeyDecoder::Result::End);
  EXPECT_EQ(decoder.decode(in).kind, KeyDecoder::Result::End);
}

// The terminal's answers to the device-attributes requests that come after
// the program stopped waiting for them: neither a key nor a complaint; other
// reports still count as unknown.
TEST(KeyDecoder, DropsLateDeviceAttributeAnswersQuietly) {
  struct Case {
    const char* name;
    std::string input;
    KeyDecoder::Result::Kind first;
  } cases[] = {
      {"secondary, VTE", "\e[>65;7600;1c|z", KeyDecoder::Result::Ignored},
      {"secondary, xterm", "\e[>41;379;0c|z", KeyDecoder::Result::Ignored},
      {"primary", "\e[?62;22c|z", KeyDecoder::Result::Ignored},
      {"no marker", "\e[62c|z", KeyDecoder::Result::Swallowed},
      {"another report", "\e[?1;2$y|z", KeyDecoder::Result::Swallowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    ScriptSource in(with_pauses(c.input));
    EXPECT_EQ(decoder.decode(in).kind, c.first);
    const KeyDecoder::Result next = decoder.decode(in);
    EXPECT_EQ(next.kind, KeyDecoder::Result::Key);
    EXPECT_EQ(next.key, 'z');
  }
}

TEST(KeyDecoder, TerminalDescriptionSequencesComeFirst) {
  KeyDecoder decoder;
  decoder.add_sequence("\eA", key::kUp);      // a VT52-style key
  decoder.add_sequence("\e[25~", key::kF11);  // a key the built-in forms do not know
  decoder.add_sequence("\e[1~", key::kHome);  // agrees with the built-in form
  decoder.add_sequence("x", key::kF1);        // not a sequence: ignored
  EXPECT_EQ(decode_all(decoder, with_pauses("\eA|\e[25~|\e[1~|x")),
            (std::vector<int>{key::kUp, key::kF11, key::kHome, 'x'}));
}

TEST(KeyDecoder, EightBitInputWithoutUtf8) {
  KeyDecoder decoder(/*utf8_input=*/false);
  EXPECT_EQ(decode_all(decoder, with_pauses("\x82\xc3")), (std::vector<int>{0x82, 0xC3}));
}

}  // namespace
}  // namespace racelog::forms
