#include "forms/field/field.h"

#include "forms/field/field_value.h"
#include "forms/field/picture.h"

namespace racelog::forms {

namespace {

bool input_at(const Field& f, int p) {
  return p >= 0 && p < f.width() && is_picture_symbol(f.picture[static_cast<std::size_t>(p)]);
}

}  // namespace

int Field::first_input() const {
  for (int p = 0; p < width(); ++p) {
    if (input_at(*this, p)) return p;
  }
  return -1;
}

int Field::last_input() const {
  for (int p = width() - 1; p >= 0; --p) {
    if (input_at(*this, p)) return p;
  }
  return -1;
}

int Field::next_input(int p) const {
  for (++p; p < width(); ++p) {
    if (input_at(*this, p)) return p;
  }
  return -1;
}

int Field::prev_input(int p) const {
  for (--p; p >= 0; --p) {
    if (input_at(*this, p)) return p;
  }
  return -1;
}

std::optional<std::string> bound_text(const Field& f) {
  if (f.options & kFieldStartsBlank) return blank_picture(f.picture.text());
  std::optional<std::string> text = display_value(f.type, f.var, f.picture, f.options);
  if (text && static_cast<int>(text->size()) != f.width()) return std::nullopt;
  return text;
}

}  // namespace racelog::forms
