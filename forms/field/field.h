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
#include <string_view>
#include <vector>

#include "forms/field/bound_variable.h"
#include "forms/field/field_type.h"
#include "forms/field/options.h"
#include "forms/field/picture.h"

namespace racelog::forms {

inline constexpr int kDefaultNormalAttribute = 8;
inline constexpr int kDefaultCurrentAttribute = 9;

// The least and greatest value an entry may have (sf_rng), dates as the
// number yyyymmdd, and the message that names them.
struct FieldRange {
  double min = 0;
  double max = 0;
  std::string message;
};

inline constexpr const char* kMsgNotAChoice = "Entry is not one of the choices (F2 lists them)";
inline constexpr const char* kMsgSeveralChoices = "Entry starts more than one choice (F2 lists them)";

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

  // Integers and floats: "Entry must be between <min> and <max>" for the
  // limits of the type (a float's: of what its picture shows), set when
  // the field is defined; empty for the other types.
  std::string bounds_message;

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

// Whether the field's blank entry, which is stored as 0, is shown blank
// again: a number field whose range leaves out 0, so that a blank that
// passed its range reads back as a blank and passes again.
bool blank_stands_for_zero(const Field& field);

// What the field shows for its bound variable: the value in display form
// (blank for a 0 that blank_stands_for_zero), or its blank picture under
// kFieldStartsBlank; nullopt when the value does not fit the field.
std::optional<std::string> bound_text(const Field& field);

// What a field shows for a bound value that does not fit it: a '*' in
// every input position, as the worksheet's totals show an overflow.
std::string overflow_text(const Field& field);

// Every check an entry passes before its field is left: those of its
// options and type (check_entry), then, for a number field, no '*' of an
// overflow left in it (kMsgValueTooLarge), then the field's range and its
// choices; a blank entry passes both (kFieldRequired refuses it). An
// integer outside its type, or a float that its field cannot show, gets
// the field's range message when it has a range, else its
// bounds_message; a negative entry in an unsigned field without a range
// keeps kMsgNotNegative, and doubles keep kMsgValueTooLarge. nullptr, or
// the message.
const char* check_field(const Field& field);

// The message naming the limits of the field's type (see bounds_message);
// empty for strings, doubles, dates and a float picture that shows no
// bounds (an exponent picture).
std::string type_bounds_message(const Field& field);

// Which of a string field's choices its entry names: the entry with the
// blanks around it trimmed, matched without regard to case, is a choice,
// or else starts one choice only. Blank (nothing typed), One (index set),
// Several (a prefix of more than one) or None.
struct ChoiceMatch {
  enum class Kind { Blank, One, Several, None };
  Kind kind = Kind::None;
  std::size_t index = 0;
};
ChoiceMatch match_choice(const Field& field);

// The text the field shows for the choice its entry names, in the list's
// own spelling; nullopt when it names none (or has no list).
std::optional<std::string> settled_choice_text(const Field& field);

// Where the box of choices opens: on the choice the entry names, else on
// the first choice that the entry starts, else on the first choice.
std::size_t choice_to_open_on(const Field& field);

// Whether a choice starts with the letters typed (blanks in front of the
// choice aside, case ignored).
bool choice_starts_with(std::string_view choice, std::string_view typed);

// The range message for min and max shown as the field shows values:
// "Entry must be between 1 and 31".
std::string range_message(const Field& field, double min, double max);

}  // namespace racelog::forms
