// Sorting what the terminal sent while the program waited for its answers:
// the answers to the device-attributes requests and to an operating-system
// control question, and the keys typed around them.

#include "forms/terminal/terminal_query.h"

#include <gtest/gtest.h>

#include <string>

namespace racelog::forms {
namespace {

TEST(TerminalQuery, SortsAnswersFromTypedKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    bool primary;
    std::string secondary, control, typed;
    bool vte;
  } cases[] = {
      {"VTE", "\x1b[>65;7600;1c\x1b[?65;1;9c", true, ">65;7600;1", "", "", true},
      {"xterm", "\x1b[>41;379;0c\x1b[?64;1;2c", true, ">41;379;0", "", "", false},
      {"old VTE", "\x1b[>1;4402;0c\x1b[?62c", true, ">1;4402;0", "", "", false},
      {"no secondary", "\x1b[?6c", true, "", "", "", false},
      {"keys around", "7\x1b[>65;1;1c\r\x1b[?62c\x1b[A", true, ">65;1;1", "", "7\r\x1b[A", true},
      {"cursor colour", "\x1b]12;rgb:0000/0000/0000\a\x1b[?62c", true, "", "\x1b]12;rgb:0000/0000/0000\a", "",
       false},
      {"colour, ST", "\x1b]12;rgb:ff/ff/ff\x1b\\\x1b[?62c", true, "", "\x1b]12;rgb:ff/ff/ff\x1b\\", "",
       false},
      {"cut off", "\x1b[>65;76", false, "", "", "\x1b[>65;76", false},
      {"nothing", "", false, "", "", "", false},
      {"a lone Esc", "\x1b", false, "", "", "\x1b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalAnswers a = sort_answers(c.bytes);
    EXPECT_EQ(a.primary, c.primary);
    EXPECT_EQ(a.secondary, c.secondary);
    EXPECT_EQ(a.control, c.control);
    EXPECT_EQ(a.typed, c.typed);
    EXPECT_EQ(answers_as_vte(a), c.vte);
  }
}

}  // namespace
}  // namespace racelog::forms
