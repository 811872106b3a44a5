/*
 * Fills the key table once from the standard bindings, then serves lookups and rebinding by
 * walking that same vector up to the end mark. Order matters, since the first entry with a
 * matching code decides. Rebinding rewrites entries in place, so a pointer from a lookup still
 * points at its entry afterwards, while the function there may have been replaced or emptied.
 */
#include "forms/run/key_table.h"

#include <iterator>

namespace racelog::forms {

namespace {

struct StandardBinding {
  int key;
  KeyAction action;
};

// In table order; the last one is the default entry.
constexpr StandardBinding kStandardBindings[] = {
    {-59, KeyAction::Help},           // F1
    {-60, KeyAction::List},           // F2
    {-61, KeyAction::Undo},           // F3
    {-63, KeyAction::ClearField},     // F5
    {-64, KeyAction::ClearToEnd},     // F6
    {-65, KeyAction::BeginField},     // F7
    {-66, KeyAction::EndField},       // F8
    {-68, KeyAction::Exit},           // F10
    {27, KeyAction::Abort},           // Esc
    {-81, KeyAction::NextField},      // PgDn
    {-80, KeyAction::FieldBelow},     // Down
    {13, KeyAction::NextField},       // Enter
    {-73, KeyAction::PreviousField},  // PgUp
    {-72, KeyAction::FieldAbove},     // Up
    {9, KeyAction::NextField},        // Tab
    {-15, KeyAction::PreviousField},  // Shift-Tab
    {-71, KeyAction::FirstField},     // Home
    {-79, KeyAction::LastField},      // End
    {-75, KeyAction::Left},           {-77, KeyAction::Right},     {-82, KeyAction::Insert},
    {-83, KeyAction::Delete},         {8, KeyAction::Backspace},   {-119, KeyAction::CtrlHome},
    {-117, KeyAction::CtrlEnd},       {-132, KeyAction::CtrlPgUp}, {-118, KeyAction::CtrlPgDn},
    {kKeyDefault, KeyAction::Typing},
};

}  // namespace

KeyTable::KeyTable(const std::function<KeyFunction(KeyAction)>& resolve) {
  entries_.reserve(std::size(kStandardBindings) + kKeyFreeSlotCount + 1);
  for (const StandardBinding& b : kStandardBindings) entries_.push_back({b.key, resolve(b.action)});
  for (int i = 0; i < kKeyFreeSlotCount; ++i) entries_.push_back({});
  entries_.push_back({kKeyTableEnd, {}});
}

const KeyFunction* KeyTable::find(int key) const {
  const KeyFunction* fallback = nullptr;
  for (const KeyEntry& e : entries_) {
    if (e.key == kKeyTableEnd) break;
    if (e.key == kKeyFreeSlot) continue;
    if (e.key == key) return &e.fn;
    // The walk goes on past the default entry because the initial free slots follow it: a key
    // bound there, such as -62, must still win over Typing.
    if (e.key == kKeyDefault && !fallback) fallback = &e.fn;
  }
  return fallback;
}

int KeyTable::bind(int key, KeyFunction fn) {
  if (key == kKeyFreeSlot || key == kKeyTableEnd) return 0;
  KeyEntry* free_slot = nullptr;
  for (KeyEntry& e : entries_) {
    if (e.key == kKeyTableEnd) break;
    if (e.key == key) {
      if (fn) {
        e.fn = std::move(fn);
      } else {
        // Code and function go together. The freed slot can lie ahead of the default entry:
        // unbinding -59 empties the first one, and the next new key lands there.
        e = KeyEntry{};
      }
      return 1;
    }
    // Only remembered for now, as a later entry may already hold the key, and filling this slot
    // would give it two.
    if (e.key == kKeyFreeSlot && !free_slot) free_slot = &e;
  }
  if (!fn) return 1;  // nothing bound to unbind
  if (!free_slot) return 0;
  free_slot->key = key;
  free_slot->fn = std::move(fn);
  return 1;
}

}  // namespace racelog::forms
