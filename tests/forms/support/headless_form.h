// A form on the headless terminal and what the form-run tests read back
// from it: keys queued as typed, a field as the terminal shows it, the
// message line, and the messages that stood when each key was read.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"
#include "forms/terminal/headless_terminal.h"

namespace racelog::forms::testing {

// A key, a run of typed characters or keys in a row, so that scripts read
// as typed: "12.34", key::kTab, {key::kRight, key::kDel}.
struct Keys {
  Keys(int k) : keys{k} {}
  Keys(const char* text) {
    for (const char* p = text; *p; ++p) keys.push_back(static_cast<unsigned char>(*p));
  }
  Keys(std::initializer_list<int> in_a_row) : keys(in_a_row) {}
  std::vector<int> keys;
};

// A field of a table of fields defined without a prompt.
struct FieldSpec {
  const char* picture;
  int type;
  BoundVariable var;
};

// Defines the fields one a row from first_row down, each at column col;
// false when one is refused.
bool define_fields(FormServices& fs, Form* form, std::span<const FieldSpec> fields, int first_row, int col);

// The services over a fresh headless terminal. A fixture builds its form
// in its constructor and sets `form` only once all of it is built.
class HeadlessForm {
 public:
  // Queues the keys on the terminal and runs the form from field start.
  // When the keys run out the run ends with 0.
  int run_keys(const std::vector<Keys>& keys, int start);

  std::string shown(int field) const;  // the field's positions on the terminal
  std::string message() const;         // message line text without trailing blanks

  // From now on the message line's text, when there is any, goes into
  // `messages` each time a key is read.
  void collect_messages();

  HeadlessTerminal term;
  FormServices fs{term};
  Form* form = nullptr;
  std::vector<std::string> messages;

 protected:
  // The services set up, the base window shown and a form over the whole
  // screen without a border; null when any of it fails.
  Form* screen_form();
};

}  // namespace racelog::forms::testing
