// The value operations of a field, dispatched on its type, for the form
// run: showing a bound variable or a value, storing the text into it,
// checking an entry and rewriting it on leaving.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "forms/field/options.h"
#include "forms/field/picture.h"

namespace racelog::forms {

inline constexpr const char* kMsgEntryRequired = "Field entry required";
inline constexpr const char* kMsgMustFill = "This entry must completely fill field";

// Display form of the value at var (the variable of the type, see
// options.h; a string holds width + 1 bytes); nullopt when it does not
// fit or the type is unknown.
std::optional<std::string> display_value(int type, const void* var, const Picture& picture,
                                         OptionWord options);

// Converts the field's text and writes it to var; false for an unknown type.
bool store_value(int type, std::string_view text, void* var, const Picture& picture, OptionWord options);

// The same in two steps, for storing many fields all or nothing: the
// conversion, which may allocate, then the write, which does not.
struct StoredValue {
  double number = 0.0;  // every numeric type's value, exactly as its variable will hold it
  std::string text;
};
StoredValue convert_for_store(int type, std::string_view text, const Picture& picture, OptionWord options);
bool write_stored(int type, const StoredValue& value, void* var, std::size_t width);

// The checks an entry passes before its field is left: kFieldRequired,
// kFieldMustFill, then those of its type. nullptr, or the message.
const char* check_entry(int type, std::string_view text, const Picture& picture, OptionWord options);

// Whether leaving a changed field rewrites it in display form: pure
// picture without literals, and kFieldFitAndRewrite or kFieldLeftJustify.
bool rewrites_on_leaving(OptionWord options);

// The entry converted and shown again in display form; nullopt when it
// does not fit (kMsgValueTooLarge).
std::optional<std::string> rewrite_entry(int type, std::string_view text, const Picture& picture,
                                         OptionWord options);

// The same over a picture given as text, read for the one call. The form
// run passes its fields' pictures, read when they were defined.
inline std::optional<std::string> display_value(int type, const void* var, std::string_view picture,
                                                OptionWord options) {
  return display_value(type, var, Picture(picture), options);
}
inline bool store_value(int type, std::string_view text, void* var, std::string_view picture,
                        OptionWord options) {
  return store_value(type, text, var, Picture(picture), options);
}
inline StoredValue convert_for_store(int type, std::string_view text, std::string_view picture,
                                     OptionWord options) {
  return convert_for_store(type, text, Picture(picture), options);
}
inline const char* check_entry(int type, std::string_view text, std::string_view picture,
                               OptionWord options) {
  return check_entry(type, text, Picture(picture), options);
}
inline std::optional<std::string> rewrite_entry(int type, std::string_view text, std::string_view picture,
                                                OptionWord options) {
  return rewrite_entry(type, text, Picture(picture), options);
}

}  // namespace racelog::forms
