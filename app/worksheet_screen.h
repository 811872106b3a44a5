#pragma once
// The worksheet form: 13 factor rows (a name, a weight and nine ratings), a
// row of nine totals, and the title box, headings, rules and key guide. The
// form services own the form once it is built; this keeps the handle.
//
// Field numbers follow definition order and the rest of the program relies
// on them: factor row r holds its name field (11 r), its weight (11 r + 1)
// and the ratings of runners 1 to 9 (11 r + 2 to 11 r + 10); the totals are
// 143 to 151.

#include "app/cell_values.h"
#include "app/key_guide.h"
#include "app/shared/weights_record.h"
#include "forms/run/form_services.h"

namespace racelog::app {

// Fields of one factor row, in definition order: the name, the weight and
// the nine ratings; row r's fields are numbered from kFieldsPerFactor * r.
inline constexpr int kFieldsPerFactor = 11;

class WorksheetScreen {
 public:
  // The numeric fields are bound to `values`, the factor-name fields to the
  // name fields of `record`; every weight and rating cell calls `cell_exit`
  // when the cursor leaves it.
  WorksheetScreen(forms::FormServices& forms, CellValues& values, WeightsRecord& record,
                  forms::FieldFunction cell_exit)
      : forms_(forms), values_(values), record_(record), cell_exit_(std::move(cell_exit)) {}
  WorksheetScreen(const WorksheetScreen&) = delete;
  WorksheetScreen& operator=(const WorksheetScreen&) = delete;

  // Builds the form (152 fields and the texts of the layout) and keeps it.
  // Null when the form services refuse any definition.
  forms::Form* sus_main_screen();
  // The key guide that sus_main_screen puts on row 23 (key_guide.h);
  // kKeyGuide unless set before.
  void set_key_guide(const char* guide) { key_guide_ = guide; }

  forms::Form* form() const { return form_; }

  // The first factor whose weight, as bound, its cell cannot show (-1 when
  // every weight fits or there is no form). Only a record written by other
  // means, or damaged, holds such a weight.
  int unshowable_weight() const;

 private:
  forms::FormServices& forms_;
  CellValues& values_;
  WeightsRecord& record_;
  forms::FieldFunction cell_exit_;
  forms::Form* form_ = nullptr;
  const char* key_guide_ = kKeyGuide;
};

}  // namespace racelog::app
