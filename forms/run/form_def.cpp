// Defining forms, fields and texts, and finding fields by name or number.
#include <cmath>
#include <cstdint>
#include <new>

#include "forms/field/date_value.h"
#include "forms/field/field_type.h"
#include "forms/field/picture.h"
#include "forms/run/form.h"
#include "forms/run/form_services.h"
#include "forms/screen/display.h"

namespace racelog::forms {

namespace {

// Half-open on the right: in 80 text columns, a width of 10 fits at col 70 and a width of 11 does
// not.
bool inside(const Window& w, int row, int col, int width) {
  return row >= 0 && row < w.text_rows() && col >= 0 && width >= 0 && col + width <= w.text_cols();
}

// These describe an entry rather than a definition, so fld_tdef leaves them out of what it takes
// from a template.
constexpr OptionWord kFieldStateBits = kFieldChanged | kFieldValidated;

// Sets what a field's entries are checked against (sf_rng, sf_lst): 0 when
// that runs short of memory, else 1, and an entry already checked is
// checked again.
template <typename Set>
int set_check(Field& field, Set set) {
  try {
    set();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Reached only once set has succeeded, so running short of memory leaves the mark of an earlier
  // check in place.
  field.options = clear_bits(field.options, kFieldValidated);
  return 1;
}

}  // namespace

// Definitions that run short of memory give null and leave the services
// and the form as they were.

Form* FormServices::fm_def(int row, int col, int rows, int cols, int attr, Border border) {
  try {
    // Owned here until forms_ takes it over, so an early return or a throw frees the half-made
    // form.
    auto form = std::make_unique<Form>();
    if (!display_->defs_wn(form->window, row, col, rows, cols, border)) return nullptr;
    form->window.attr = attr;
    form->window.border_attr = attr;
    form->window.save_under = true;
    forms_.push_back(std::move(form));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return forms_.back().get();
}

void FormServices::sfm_opt(OptionWord mask, int on, Form* form) {
  if (form) form->options = set_bits(form->options, mask, on);
}

// Qualified, since the bare name would find this member and call itself without end.
std::string FormServices::def_pic(char ch, int n) { return forms::def_pic(ch, n); }

Field* FormServices::add_field(int row, int col, const char* prompt, int fcol, std::string_view picture_text,
                               int type, BoundVariable var, Form* form) {
  // A form cannot gain fields while it is being run.
  if (!form || run_.form() == form) return nullptr;
  const FieldTypeInfo* field_type = field_type_info(type);
  if (!field_type || var.storage() != field_type->storage) return nullptr;
  const int width = static_cast<int>(picture_text.size());
  if (!inside(form->window, row, fcol, width)) return nullptr;
  const std::string_view prompt_text = prompt ? std::string_view(prompt) : std::string_view();
  if (prompt && !inside(form->window, row, col, static_cast<int>(prompt_text.size()))) return nullptr;

  try {
    // The one reading of the picture: the field keeps what it says.
    Picture picture(picture_text);
    if (!picture_suits_type(picture, type)) return nullptr;
    auto field = std::make_unique<Field>();
    field->type = type;
    field->var = var.get();
    field->row = row;
    field->col = fcol;
    field->options = static_cast<OptionWord>(field_type->default_options | picture_option_bits(picture));
    // Must come before the move below, which empties the local picture.
    field->text = blank_picture(picture.text());
    field->picture = std::move(picture);
    // Takes the whole field, hence after its type and picture are filled in.
    field->bounds_message = type_bounds_message(*field);
    // An empty prompt still adds a text, a null one adds none.
    if (prompt) form->texts.push_back({row, col, std::string(prompt_text), kDefaultNormalAttribute});
    try {
      // The vector may move its pointers when it grows but not the fields themselves, so a Field*
      // handed out earlier stays good.
      form->fields.push_back(std::move(field));
    } catch (const std::bad_alloc&) {
      // The prompt went in first; taking it out again leaves the form without a prompt that has no
      // field.
      if (prompt) form->texts.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return form->fields.back().get();
}

Field* FormServices::fld_def(int row, int col, const char* prompt, int fcol, std::string_view picture,
                             int type, BoundVariable var, Form* form) {
  return add_field(row, col, prompt, fcol, picture, type, var, form);
}

Field* FormServices::fld_tdef(const Field* templ, int row, int col, const char* prompt, int fcol,
                              std::string_view picture, int type, BoundVariable var, Form* form) {
  if (!templ) return nullptr;
  // Copied first, so that nothing can fail once the field is added.
  std::string name;
  FieldFunction entry_fn, exit_fn;
  try {
    name = templ->name;
    entry_fn = templ->entry_fn;
    exit_fn = templ->exit_fn;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Field* f = add_field(row, col, prompt, fcol, picture, type, var, form);
  if (!f) return nullptr;
  f->name = std::move(name);
  f->normal_attr = templ->normal_attr;
  f->current_attr = templ->current_attr;
  const OptionWord kept = kFieldPictureBits | kFieldStateBits;
  // The template's options replace the type's defaults, but the picture bits stay those of the new
  // field's own picture, which may differ from the template's. Range and choices are not carried
  // over.
  f->options = static_cast<OptionWord>((templ->options & ~kept) | (f->options & kFieldPictureBits));
  f->entry_fn = std::move(entry_fn);
  f->exit_fn = std::move(exit_fn);
  return f;
}

void FormServices::sf_opt(OptionWord mask, int on, Field* field) {
  if (field) field->options = set_bits(field->options, mask, on);
}

int FormServices::sf_rng(double min, double max, Field* field) {
  // Written as a negation so that a NaN bound, for which every comparison is false, is refused
  // too. Equal bounds are allowed.
  if (!field || !(min <= max)) return 0;
  const FieldTypeInfo* info = field_type_info(field->type);
  if (!info || info->kind == ValueKind::Text) return 0;
  if (info->kind == ValueKind::Integer) {
    const auto whole_in_type = [info](double v) {
      return v == std::floor(v) && v >= static_cast<double>(info->min) && v <= static_cast<double>(info->max);
    };
    if (!whole_in_type(min) || !whole_in_type(max)) return 0;
  }
  if (info->kind == ValueKind::Date) {
    for (double v : {min, max}) {
      const auto n = static_cast<std::int32_t>(v);
      // A date bound is a whole number of the form yyyymmdd: 19991231 splits into 1999, 12 and 31.
      // A fraction is lost in the conversion and so fails v != n.
      if (v != n || !date_number(n / 10000, n / 100 % 100, n % 100)) return 0;
    }
  }
  if (!std::isfinite(min) || !std::isfinite(max)) return 0;
  // The message is built before the range is assigned, so a failure there keeps the old range.
  return set_check(*field, [&] { field->range = FieldRange{min, max, range_message(*field, min, max)}; });
}

int FormServices::sf_lst(const std::vector<std::string>& choices, Field* field) {
  // An empty list is accepted and takes the choices away, after which kdlist only shows
  // kMsgNoChoices.
  if (!field || field->type != kFieldTypeString || choices.size() > kMaxChoices) return 0;
  const int room = field->picture.info().symbols;
  for (const std::string& c : choices) {
    // An empty choice counts as blank, as no character other than a space is found in it. With 5
    // symbols in the picture, a choice of 6 characters refuses the whole list.
    if (c.find_first_not_of(' ') == std::string::npos || static_cast<int>(c.size()) > room) return 0;
  }
  return set_check(*field, [&] { field->choices = choices; });
}

const FormText* FormServices::ftxt_def(int row, int col, std::string_view text, int attr, Form* form) {
  if (!form || !inside(form->window, row, col, static_cast<int>(text.size()))) return nullptr;
  try {
    form->texts.push_back({row, col, std::string(text), attr});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Stays good as more texts are added, since a deque does not move its elements when it grows at
  // the end.
  return &form->texts.back();
}

int FormServices::f_namnum(std::string_view name, const Form* form) const {
  // Unnamed fields hold an empty name, so without this test an empty name would find the first of
  // them.
  if (!form || name.empty()) return -1;
  for (int n = 0; n < form->field_count(); ++n) {
    // Of fields sharing a name the lowest number wins; fld_tdef copies the name, so a template in
    // the same form is found before the field made from it.
    if (form->fields[static_cast<std::size_t>(n)]->name == name) return n;
  }
  return -1;
}

const char* FormServices::f_numnam(int number, const Form* form) const {
  const Field* f = form ? form->field(number) : nullptr;
  if (!f || f->name.empty()) return nullptr;
  // Points into the field's own name, so it lasts only until that name changes or the field goes.
  return f->name.c_str();
}

}  // namespace racelog::forms
