#pragma once
// The worksheet program's state and its operations: start-up and the one
// orderly way out, the worksheet form and its run, the totals, the message
// box, the weights record with its store access, and the start-up check of
// the file set.
//
// All of the program's own state is here, in fixed members that start
// zero-filled and live for the whole run; the program (main) owns one form
// services object, one record store and one Worksheet. The form services
// own the form and its fields; the record store owns the layer's files and
// buffers.

#include <array>
#include <cstdint>

#include "app/key_guide.h"
#include "app/weights_record.h"
#include "forms/run/form_services.h"
#include "records/store/console.h"
#include "records/store/file_set.h"

namespace racelog::records {
class RecordStore;
}

namespace racelog::app {

inline constexpr int kColumns = 10;  // column 0 the weight, 1 to 9 the runners
inline constexpr int kRunners = 9;
// Fields of one factor row, in definition order: the name, the weight and
// the nine ratings; row r's fields are numbered from kFieldsPerFactor * r.
inline constexpr int kFieldsPerFactor = 11;
inline constexpr int kMessageBufferSize = 256;

// Exit statuses. Every way out other than a normal run reports a failure.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;

class Worksheet {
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

  // The one orderly exit: removes the base window, shows the cursor,
  // closes all record files, restores the terminal, then writes
  // `parting_line` (if any) to standard output where the shell keeps it,
  // and ends the process with `status`.
  [[noreturn]] void quit_program(int status = kExitNormal, const char* parting_line = nullptr);

  // Start-up check of the file sets (records/store/open_or_recover.h):
  // returns only when every set is open; each failure shows its box and
  // ends the program.
  void open_file_sets();
  // The box for a set that another program has open; ends the program with
  // a failure status.
  [[noreturn]] void refuse_set_in_use(const records::FileSetDef& set);
  // A set found damaged by a record operation: closed, rebuilt with the
  // start's console and box, and opened again; a failure ends the program
  // with its box, as at the start.
  void rebuild_damaged_set(records::FileSetDef& set);

  // Builds the worksheet form (152 fields and the texts of the layout) and
  // keeps it as the program's form. Null when the form services refuse any
  // definition.
  forms::Form* sus_main_screen();
  // The key guide that sus_main_screen puts on row 23 (key_guide.h);
  // kKeyGuide unless set before.
  void set_key_guide(const char* guide) { key_guide_ = guide; }

  void load_weights();
  // The form run's result: 7 (F10), 6 (Esc) or 0 (the run failed).
  int run_worksheet();
  void save_weights();

  // Callbacks of the form run: the field-exit function of every weight and
  // rating cell, and the key function bound to F1. Both return 1 (go on).
  int cell_exit();
  void show_total(int runner);
  int clear_ratings();

  // A printf-style message in a box centred on the screen; waits for one
  // key, removes the box (the screen beneath comes back) and returns the
  // key's code as get_key gives it.
  int show_message(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One keystroke: its character code, or 256 times its scan code for a key
  // without one (F1 gives 15104); 0 when no key can come any more.
  int get_key();

  // Store access on the weights file set: pass on 0 and the one expected
  // code (101 no record; 2 duplicate key), any other result is fatal.
  int dbm_FRSREC(int file, WeightsRecord& buffer);
  int dbm_ADDREC(int file, WeightsRecord& record);
  int dbm_RWTREC(int file, WeightsRecord& record);
  // The save's record operations with their result, nothing fatal: the
  // read of the stored record, then the add or the rewrite. 0 or the code,
  // with the wrapper's text of the failing one in *text.
  int store_weights_record(const char** text);
  // Restores the terminal, writes "Store error: ..." to standard error,
  // closes all record files and ends with status 1.
  [[noreturn]] void report_store_error(const char* text, int code);

  // What tests and the program look at.
  forms::Form* form() const { return form_; }
  WeightsRecord& record() { return record_; }
  double grid(int row, int column) const { return grid_[row][column]; }
  double& cell_value(int row, int column) { return cell_values_[row][column]; }
  int16_t cell_field(int row, int column) const { return cell_fields_[row][column]; }
  int16_t total_field(int runner) const { return total_fields_[runner]; }
  int sets_created() const { return created_; }
  int sets_rebuilt() const { return rebuilt_; }

 private:
  // The first factor whose weight, as loaded, its cell cannot show (-1
  // when every weight fits). Only a record written by other means, or
  // damaged, holds such a weight.
  int unshowable_weight() const;

  forms::FormServices& forms_;
  records::RecordStore& store_;
  records::Console& console_;
  void (*restore_terminal_)();

  forms::Form* form_ = nullptr;
  const char* key_guide_ = kKeyGuide;
  WeightsRecord record_;
  WeightsRecord scratch_;  // the stored record, read just before a rewrite
  // Bound to the cells and totals; the form stores into them only at F10.
  double cell_values_[kFactorCount][kColumns] = {};
  double total_values_[kRunners + 1] = {};  // [1] to [9]
  // The only source of the totals: weights in column 0, ratings in 1 to 9.
  double grid_[kFactorCount][kColumns] = {};
  // Field numbers by row and column, totals by runner ([1] to [9]); -1 for
  // a name the form does not have.
  int16_t cell_fields_[kFactorCount][kColumns] = {};
  int16_t total_fields_[kRunners + 1] = {};
  char message_[kMessageBufferSize] = {};

  records::FileSetDef weights_set_;
  // The program's file sets, ended by a null entry.
  std::array<records::FileSetDef*, 2> file_sets_ = {};
  int created_ = 0;
  int rebuilt_ = 0;
};

}  // namespace racelog::app
