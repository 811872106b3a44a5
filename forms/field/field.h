// forms/field, beside forms/screen at the bottom: pictures (read once, when
// a field is defined), the field types, their display forms, conversions
// and checks, and the field itself. It knows nothing of screens, forms or
// runs, and includes nothing else of forms/.
//
// One field of a form: where it stands, what it edits and how.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/field/field_type.h"
#include "forms/field/options.h"
#include "forms/field/picture.h"

namespace racelog::forms {

// Entry and exit functions and key functions take no arguments; they find
// the form being run and its current field through FormServices. Nonzero
// lets the run go on, 0 ends it at once with exit code 0.
using FieldFunction = std::function<int()>;

inline constexpr int kDefaultNormalAttribute = 8;
inline constexpr int kDefaultCurrentAttribute = 9;

// The variable a field is bound to: a char buffer of the field's width + 1
// bytes for a string field, else the variable that options.h names beside
// the type. Built from a pointer to it, so that it can be checked against
// the field's type.
class BoundVariable {
 public:
  template <typename T>
  BoundVariable(T* var) : ptr_(var), storage_(var ? storage_of<T>() : ValueStorage::None) {}
  BoundVariable(std::nullptr_t) {}

  void* get() const { return ptr_; }
  ValueStorage storage() const { return storage_; }  // None when null

 private:
  void* ptr_ = nullptr;
  ValueStorage storage_ = ValueStorage::None;
};

// The least and greatest value an entry may have (sf_rng), dates as the
// number yyyymmdd, and the message that names them.
struct FieldRange {
  double min = 0;
  double max = 0;
  std::string message;
};

inline constexpr const char* kMsgNotAChoice = "Entry is not one of the choices (F2 lists them)";

// Invariants: picture.size() == text.size() == width() >= 1; every literal
// position of text holds the picture's character there; var points at a
// variable of the field's type (see BoundVariable).
struct Field {
  // Set by the program directly after definition.
  std::string name;  // empty: the field has no name
  int normal_attr = kDefaultNormalAttribute;
  int current_attr = kDefaultCurrentAttribute;
  FieldFunction entry_fn;  // called when the cursor enters the field
  FieldFunction exit_fn;   // called when the cursor leaves it (not on Esc)

  // Fixed at definition; the picture is read then, once.
  Picture picture;
  int type = kFieldTypeString;
  void* var = nullptr;
  int row = 0;  // of the first position, inside the form's window
  int col = 0;

  // Configuration bits plus the state bits kFieldChanged, kFieldValidated.
  OptionWord options = 0;

  // Set by sf_rng and sf_lst: the range an entry must lie in, and the texts
  // a string field may hold (a blank entry aside); none when empty.
  std::optional<FieldRange> range;
  std::vector<std::string> choices;

  // What the field shows while its form is up, one character per position.
  std::string text;

  int width() const { return static_cast<int>(picture.size()); }
  ValueKind kind() const;  // of its type; Text for a number that is no type
  bool has(OptionWord bits) const { return (options & bits) == bits; }
  bool skipped() const { return (options & kFieldSkipped) != 0; }
  bool right_entry() const { return (options & kFieldRightEntry) != 0; }

  // Positions that take input (picture symbols); -1 when there is none.
  int first_input() const;
  int last_input() const;
  int next_input(int pos) const;
  int prev_input(int pos) const;
};

// What the field shows for its bound variable: the value in display form,
// or its blank picture under kFieldStartsBlank; nullopt when the value
// does not fit the field.
std::optional<std::string> bound_text(const Field& field);

// What a field shows for a bound value that does not fit it: a '*' in
// every input position, as the worksheet's totals show an overflow.
std::string overflow_text(const Field& field);

// Every check an entry passes before its field is left: those of its
// options and type (check_entry), then, for a number field, no '*' of an
// overflow left in it (kMsgValueTooLarge), then the field's range (a blank
// date aside) and its choices. nullptr, or the message.
const char* check_field(const Field& field);

// The range message for min and max shown as the field shows values:
// "Entry must be between 1 and 31".
std::string range_message(const Field& field, double min, double max);

}  // namespace racelog::forms
