#pragma once
// The worksheet program: the start sequence, the worksheet run and the one
// orderly way out, wired over the parts that do the work:
//
//   MessageBox       the message box and the keyboard read (message_box.h)
//   StoreAccess      the store wrappers and the fatal report (store_access.h)
//   StartupCheck     the file sets brought open, created or rebuilt
//   WorksheetScreen  the form and its layout
//   FieldNumberTable the cells' and totals' field numbers
//   WorksheetTotals  the grid and the totals that follow it
//   WeightsLoadSave  the weights record read before the run, stored after it
//   RaceKeep         F4's race file, and a race file's ratings brought back
//
// The state they share lives here, once: the weight cells' values (the
// weights) and the weights record (the factor names, and the image a save
// stores); see cell_values.h and weights_record.h for what each holds when.
// All of it is in fixed members that start zero-filled and live for the
// whole run; the program (main) owns one form services object, one record
// store and one Worksheet. The form services own the form and its fields;
// the record store owns the layer's files and buffers.

#include <cstdint>
#include <string>
#include <utility>

#include "app/cell_values.h"
#include "app/field_number_table.h"
#include "app/key_guide.h"
#include "app/message_box.h"
#include "app/program_exit.h"
#include "app/race_keep.h"
#include "app/shared/weights_record.h"
#include "app/startup_check.h"
#include "app/store_access.h"
#include "app/weights_load_save.h"
#include "app/worksheet_screen.h"
#include "app/worksheet_totals.h"
#include "forms/run/form_services.h"
#include "records/store/console.h"

namespace racelog::records {
class RecordStore;
}

namespace racelog::app {

class Worksheet final : public ProgramExit {
 public:
  // `restore_terminal` hands the terminal back in its normal modes (null
  // when there is no real terminal); every way out calls it before the
  // process ends, and the record layer's fatal stop calls it before its line.
  // `console` is where the start-up check and the rebuild talk to the user
  // (the record store's layer talks through the same one).
  Worksheet(forms::FormServices& forms, records::RecordStore& store, records::Console& console,
            void (*restore_terminal)());
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  // The start sequence, from init_forms on to quit_program; does not
  // return.
  [[noreturn]] void run();

  [[noreturn]] void quit_program(int status = kExitNormal, const char* parting_line = nullptr) override;
  // As quit_program, but the process ends of SIGINT, as an interrupted
  // program does.
  [[noreturn]] void quit_on_interrupt();

  // The steps of the start sequence, in their order.
  void open_file_sets() { check_.open_file_sets(); }
  forms::Form* sus_main_screen() { return screen_.sus_main_screen(); }
  void set_key_guide(const char* guide) { screen_.set_key_guide(guide); }
  // The weights loaded into the weight cells' values, and the grid's weight
  // column taken from them; then the ratings of a race to bring back.
  void load_weights();
  // Looks up the field numbers, binds F1 to the clear question, Ctrl-R and
  // Ctrl-X to what F1 and F10 do (worksheet_keys.h), F4 to keeping the
  // race and Ctrl-C to the quit question (on_interrupt), and
  // runs the form from "n01". The form run's result: 7 (F10), 6 (Esc, or
  // Ctrl-C) or 0 (the run failed).
  int run_worksheet();
  // Ctrl-C while the worksheet runs: with edits in any cell, asks whether
  // to quit without storing them; Y or a second Ctrl-C ends the run as Esc
  // does, any other key goes back to the cell as it was. With none it ends
  // the run so that the program ends as on an interrupt (interrupted()).
  int on_interrupt();
  bool interrupted() const { return interrupted_; }
  // Whether a cell that takes input was edited since the worksheet came up.
  bool has_edits() const;
  void save_weights() { load_save_.save_weights(); }

  int show_message(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int get_key() { return box_.get_key(); }

  // A race file's ratings for the run, given before it starts; `name` is
  // the file's name as the user gave it.
  void bring_back_race(RaceSheet race, std::string name) {
    race_.set_race_to_bring_back(std::move(race), std::move(name));
  }
  RaceKeep& race_keep() { return race_; }

  int dbm_FRSREC(int file, WeightsRecord& buffer) { return access_.dbm_FRSREC(file, buffer); }
  int dbm_ADDREC(int file, WeightsRecord& record) { return access_.dbm_ADDREC(file, record); }
  int dbm_RWTREC(int file, WeightsRecord& record) { return access_.dbm_RWTREC(file, record); }

  // What tests and the program look at.
  forms::Form* form() const { return screen_.form(); }
  WeightsRecord& record() { return record_; }
  double grid(int row, int column) const { return totals_.grid().at(row, column); }
  double& cell_value(int row, int column) { return values_.cell(row, column); }
  const FieldNumberTable& field_numbers() const { return fields_; }
  int sets_created() const { return check_.sets_created(); }
  int sets_rebuilt() const { return check_.sets_rebuilt(); }

 private:
  forms::FormServices& forms_;
  records::RecordStore& store_;
  records::Console& console_;
  void (*restore_terminal_)();
  bool interrupted_ = false;

  // The shared state (see above); declared before the parts that bind it.
  CellValues values_;
  WeightsRecord record_;
  FieldNumberTable fields_;

  MessageBox box_;
  StoreAccess access_;
  StartupCheck check_;
  WorksheetScreen screen_;
  WorksheetTotals totals_;
  WeightsLoadSave load_save_;
  RaceKeep race_;

  // The first steps of quit_program: the screen cleared, the cursor shown,
  // the files closed and the terminal handed back.
  void hand_back();
};

}  // namespace racelog::app
