// The form key table: its standard bindings in order, look-up with the
// default entry, and binding and unbinding through _cpfitbl.
#include "forms/run/key_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "forms/run/form_services.h"
#include "forms/terminal/headless_terminal.h"

namespace racelog::forms {
namespace {

// Each standard function answers with its action's number, so a test can
// tell which one a key reaches.
KeyTable numbered_table() {
  // The offset of 100 keeps these answers apart from the -1 of reached() and from the small
  // numbers that the tests' own functions return.
  return KeyTable([](KeyAction a) { return KeyFunction([a] { return 100 + static_cast<int>(a); }); });
}

// Calls the function it finds, so any side effect happens too. A null pointer and an empty
// function both give -1.
int reached(const KeyTable& t, int key) {
  const KeyFunction* fn = t.find(key);
  return fn && *fn ? (*fn)() : -1;
}

constexpr int kTyping = 100 + static_cast<int>(KeyAction::Typing);

TEST(KeyTable, HoldsTheStandardBindingsInOrderThenFreeSlotsAndTheEndMark) {
  // 27 keys, the default entry 9998, ten free slots (0) and the end mark 9999 make 39 entries. The
  // order counts: the tests below rely on -59 being entry 0.
  const std::vector<int> expected = {-59,  -60,  -61, -63, -64, -65, -66, -68, 27,  -81, -80,  13,   -73,
                                     -72,  9,    -15, -71, -79, -75, -77, -82, -83, 8,   -119, -117, -132,
                                     -118, 9998, 0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    9999};
  const KeyTable t = numbered_table();
  std::vector<int> codes;
  for (const KeyEntry& e : t.entries()) codes.push_back(e.key);
  EXPECT_EQ(codes, expected);
}

TEST(KeyTable, KeysReachTheirFunctionsAndOthersTheDefault) {
  const KeyTable t = numbered_table();
  const struct {
    int key;
    KeyAction action;
  } cases[] = {
      {-59, KeyAction::Help},          {-68, KeyAction::Exit},       {27, KeyAction::Abort},
      {13, KeyAction::NextField},      {9, KeyAction::NextField},    {-81, KeyAction::NextField},
      {-15, KeyAction::PreviousField}, {-72, KeyAction::FieldAbove}, {-80, KeyAction::FieldBelow},
      {8, KeyAction::Backspace},       {-118, KeyAction::CtrlPgDn},  {'7', KeyAction::Typing},
      {-62, KeyAction::Typing},  // F4 has no binding of its own
  };
  // Several keys may share one action: 13, 9 and -81 must all give the number of NextField. '7'
  // and -62 are not in the table and so reach the default.
  for (const auto& c : cases) EXPECT_EQ(reached(t, c.key), 100 + static_cast<int>(c.action)) << c.key;
}

TEST(KeyTable, UnbindingFreesTheSlotAndNewKeysTakeTheFirstFreeOne) {
  KeyTable t = numbered_table();
  // Binding a null function unbinds the key: its entry stays in place and only turns into a free
  // slot.
  ASSERT_EQ(t.bind(-59, nullptr), 1);
  EXPECT_EQ(t.entries()[0].key, kKeyFreeSlot);
  EXPECT_EQ(reached(t, -59), kTyping) << "an unbound key falls to the default";

  ASSERT_EQ(t.bind(-59, [] { return 7; }), 1);
  EXPECT_EQ(t.entries()[0].key, -59) << "the slot F1 freed comes first";
  EXPECT_EQ(reached(t, -59), 7);

  ASSERT_EQ(t.bind(-59, [] { return 8; }), 1);
  EXPECT_EQ(reached(t, -59), 8) << "rebinding replaces in place";
  // Unbinding, binding again and rebinding all work inside the fixed 39 entries, so the table
  // neither grows nor shrinks.
  EXPECT_EQ(t.entries().size(), 39u);
}

TEST(KeyTable, BindFailsWhenFullAndForReservedCodes) {
  KeyTable t = numbered_table();
  // Uses up the ten free slots with keys 1000 to 1009. The checks below need a full table, so a
  // failed bind stops the test here.
  for (int i = 0; i < kKeyFreeSlotCount; ++i) ASSERT_EQ(t.bind(1000 + i, [] { return 1; }), 1) << i;
  EXPECT_EQ(t.bind(2000, [] { return 1; }), 0);
  EXPECT_EQ(reached(t, 2000), kTyping);
  EXPECT_EQ(t.bind(1003, [] { return 5; }), 1) << "a bound key can be rebound when full";
  EXPECT_EQ(reached(t, 1003), 5);
  ASSERT_EQ(t.bind(1003, nullptr), 1);
  EXPECT_EQ(t.bind(2000, [] { return 6; }), 1) << "unbinding made room";
  EXPECT_EQ(reached(t, 2000), 6);

  // These two codes mark entries of the table itself, so they are refused as keys, and the end
  // mark must still come last.
  EXPECT_EQ(t.bind(kKeyFreeSlot, [] { return 1; }), 0);
  EXPECT_EQ(t.bind(kKeyTableEnd, [] { return 1; }), 0);
  EXPECT_EQ(t.entries().back().key, kKeyTableEnd);
}

TEST(KeyTable, RebindingTheDefaultChangesEveryUnboundKey) {
  KeyTable t = numbered_table();
  ASSERT_EQ(t.bind(kKeyDefault, [] { return 3; }), 1);
  EXPECT_EQ(reached(t, 'a'), 3);
  // The default can be unbound like a key; 'a', which has no entry, then reaches no function.
  ASSERT_EQ(t.bind(kKeyDefault, nullptr), 1);
  EXPECT_EQ(reached(t, 'a'), -1) << "no entry and no default: nothing is called";
}

TEST(KeyTable, ServicesBindThroughCpfitbl) {
  HeadlessTerminal term;
  FormServices fs(term);
  int calls = 0;
  // Unbinds F1 first, so the next call has to bind it afresh instead of replacing the standard
  // function.
  EXPECT_EQ(fs._cpfitbl(-59, nullptr, fs.key_table()), 1);
  EXPECT_EQ(fs._cpfitbl(
                -59, [&] { return ++calls; }, fs.key_table()),
            1);
  const KeyFunction* fn = fs.key_table().find(-59);
  ASSERT_NE(fn, nullptr);
  (*fn)();
  // Exactly one call, the one made through the table: binding alone must not run the function.
  EXPECT_EQ(calls, 1);
  // The standard functions do nothing outside a run, and say so.
  EXPECT_EQ((*fs.key_table().find(-68))(), 0);
}

}  // namespace
}  // namespace racelog::forms
