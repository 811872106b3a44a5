/*
 * Walks a fixed table pairing terminfo capability names with key codes, looks each name up in the
 * loaded description and registers the strings found with the decoder. It has to run while that
 * description is loaded, after newterm and before delscreen, because the lookups read from it.
 */
#include "forms/terminal/terminfo_keys.h"

#include "forms/screen/key_codes.h"
#include "forms/terminal/terminfo.h"

namespace racelog::forms {
namespace {

struct KeyCapability {
  const char* name;
  int key;
};

constexpr KeyCapability kKeyCapabilities[] = {
    {"kf1", key::kF1},          {"kf2", key::kF2},         {"kf3", key::kF3},
    {"kf4", key::kF4},          {"kf5", key::kF5},         {"kf6", key::kF6},
    {"kf7", key::kF7},          {"kf8", key::kF8},         {"kf9", key::kF9},
    {"kf10", key::kF10},        {"kf11", key::kF11},       {"kf12", key::kF12},
    {"kcuu1", key::kUp},        {"kcud1", key::kDown},     {"kcub1", key::kLeft},
    {"kcuf1", key::kRight},     {"khome", key::kHome},     {"kend", key::kEnd},
    {"kpp", key::kPgUp},        {"knp", key::kPgDn},       {"kich1", key::kIns},
    {"kdch1", key::kDel},       {"kcbt", key::kShiftTab},  {"kb2", key::kCentre},
    {"kent", key::kEnter},      {"kHOM5", key::kCtrlHome}, {"kEND5", key::kCtrlEnd},
    {"kPRV5", key::kCtrlPgUp},  {"kNXT5", key::kCtrlPgDn}, {"kLFT5", key::kCtrlLeft},
    {"kRIT5", key::kCtrlRight}, {"kUP5", key::kCtrlUp},    {"kDN5", key::kCtrlDown},
};

}  // namespace

void add_terminfo_keys(KeyDecoder& decoder) {
  for (const KeyCapability& c : kKeyCapabilities) {
    // A capability the terminal lacks comes back null and is skipped, so nothing is added for that
    // key.
    if (const char* s = terminfo_string(c.name)) decoder.add_sequence(s, c.key);
  }
}

}  // namespace racelog::forms
