#pragma once
// The start-up check of the program's file sets, and the rebuild of a set
// that a record operation finds damaged later on. The record store brings
// each set open (open_or_recover); this side shows the user a box for each
// failure, which ends the program, and the counts of sets created and
// rebuilt.

#include <array>

#include "app/message_box.h"
#include "app/program_exit.h"
#include "forms/run/form_services.h"
#include "records/store/file_set.h"

namespace racelog::records {
class RecordStore;
}

namespace racelog::app {

class StartupCheck {
 public:
  StartupCheck(forms::FormServices& forms, records::RecordStore& store, MessageBox& box, ProgramExit& exit);
  StartupCheck(const StartupCheck&) = delete;
  StartupCheck& operator=(const StartupCheck&) = delete;

  // Initialises the record layer and brings every set of the table open;
  // returns only then. Each failure shows its box and ends the program.
  void open_file_sets();
  // The box for a set that another program has open; ends the program with
  // a failure status.
  [[noreturn]] void refuse_set_in_use(const records::FileSetDef& set);
  // A set found damaged by a record operation: closed, rebuilt with the
  // start's console and box, and opened again; a failure ends the program
  // with its box, as at the start.
  void rebuild_damaged_set(records::FileSetDef& set);

  // The set that holds the weights record.
  records::FileSetDef& weights_set() { return weights_set_; }
  int sets_created() const { return created_; }
  int sets_rebuilt() const { return rebuilt_; }

 private:
  forms::FormServices& forms_;
  records::RecordStore& store_;
  MessageBox& box_;
  ProgramExit& exit_;

  records::FileSetDef weights_set_;
  // The program's file sets, ended by a null entry.
  std::array<records::FileSetDef*, 2> file_sets_ = {};
  int created_ = 0;  // rebuilds are counted each time one is done
  int rebuilt_ = 0;
};

}  // namespace racelog::app
