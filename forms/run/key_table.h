// The form key table: which function each key calls while a form runs.
#pragma once

#include <functional>
#include <vector>

namespace racelog::forms {

// Key functions take no arguments and return nonzero to go on; 0 ends the
// run at once with exit code 0.
using KeyFunction = std::function<int()>;

inline constexpr int kKeyFreeSlot = 0;     // an entry that binds nothing
inline constexpr int kKeyDefault = 9998;   // the function of every key without an entry
inline constexpr int kKeyTableEnd = 9999;  // the end mark
inline constexpr int kKeyFreeSlotCount = 10;

// The functions the table binds from the start.
enum class KeyAction {
  Help,
  List,
  Undo,
  ClearField,
  ClearToEnd,
  BeginField,
  EndField,
  Exit,
  Abort,
  NextField,
  FieldBelow,
  PreviousField,
  FieldAbove,
  FirstField,
  LastField,
  Left,
  Right,
  Insert,
  Delete,
  Backspace,
  CtrlHome,
  CtrlEnd,
  CtrlPgUp,
  CtrlPgDn,
  Typing,
};

struct KeyEntry {
  int key = kKeyFreeSlot;
  KeyFunction fn;
};

// An ordered table in which the first entry with a key's code wins.
// Invariants: the last entry has code kKeyTableEnd and is the only one
// with that code; free slots have code kKeyFreeSlot and no function; the
// table never grows after construction, so a bind that finds no free slot
// fails.
class KeyTable {
 public:
  // The standard bindings, each mapped to its function by resolve, then
  // kKeyFreeSlotCount free slots and the end mark.
  explicit KeyTable(const std::function<KeyFunction(KeyAction)>& resolve);

  // The function for key: its own entry, else the default entry; null
  // when neither exists.
  const KeyFunction* find(int key) const;

  // Binds key to fn: an existing entry for key is replaced, a new key
  // takes the first free slot; an empty fn unbinds the key and frees its
  // slot. 1 on success; 0 when the table is full or key is a code the
  // table reserves (the free-slot code, the end mark).
  int bind(int key, KeyFunction fn);

  // Only on a table that outlives the reference: walking the entries of a
  // temporary table would read freed storage.
  const std::vector<KeyEntry>& entries() const& { return entries_; }
  const std::vector<KeyEntry>& entries() const&& = delete;

 private:
  std::vector<KeyEntry> entries_;
};

}  // namespace racelog::forms
