// The start-up check of the program's file sets: every set is opened,
// created when its data file is missing, or rebuilt when it is damaged or
// has lost its index file. Returns only when every set is open; any failure
// is shown in a box and ends the program.

#include <cstdio>
#include <string>

#include "app/worksheet.h"
#include "records/file_errors.h"
#include "records/rebuild.h"
#include "records/record_store.h"

namespace racelog::app {

namespace {

constexpr int kNodeBuffers = 10;
constexpr int kFiles = 6;
constexpr int kNodeSectors = 4;

constexpr int kMissingFile = records::file_error::kCannotOpen;
constexpr int kDamaged = records::file_error::kInconsistent;
constexpr int kInUse = records::file_error::kSetInUse;

}  // namespace

void Worksheet::open_file_sets() {
  const int init = store_.INTISAM(kNodeBuffers, kFiles, kNodeSectors);
  if (init != 0) {
    show_message("\nINTISAM() failure %d.  Press a key\n", init);
    quit_program(kExitFailure);
  }

  for (records::FileSetDef** entry = file_sets_.data(); *entry; ++entry) {
    records::FileSetDef& set = **entry;
    // Each round after the first follows a rebuild. An open that fails again
    // straight after one would only lead to the same rebuild again: it ends
    // start-up instead.
    for (bool just_rebuilt = false;; just_rebuilt = true) {
      const int code = store_.OPNIFIL(set);
      if (code == 0) break;
      if (code == kInUse) refuse_set_in_use(set);
      if ((code != kMissingFile && code != kDamaged) || just_rebuilt) {
        show_message("\nOPNIFIL() error %d on file <%s>\n", code, set.base_name);
        quit_program(kExitFailure);
      }
      if (code == kMissingFile) {
        char data_name[80];
        std::snprintf(data_name, sizeof data_name, "%s.dat", set.base_name);
        // Without its data file the set is new; otherwise the index file
        // is the one missing.
        if (!store_.layer().env.exists(data_name)) {
          const int created = store_.CREIFIL(set);
          if (created == kInUse) refuse_set_in_use(set);
          if (created != 0) {
            show_message("\nCREIFIL() failure %d on file <%s>, press a key\n", created,
                         set.base_name);
            quit_program(kExitFailure);
          }
          ++created_;
          break;
        }
      }
      rebuild_file_set(set);
      ++rebuilt_;
    }
  }

  if (created_ != 0) show_message("\n%d database(s) created. Press a key\n", created_);
  if (rebuilt_ != 0) {
    show_message("\n%d database(s) rebuilt.  Press a key\n", rebuilt_);
    forms_.cl_wn(forms_.base_window());
  }
}

void Worksheet::rebuild_file_set(records::FileSetDef& set) {
  char line[96];
  std::snprintf(line, sizeof line, "\nRebuilding file <%s>\n", set.base_name);
  console_.write(line);
  const int code = records::RBLIFIL(store_.layer(), set);
  if (code == kInUse) refuse_set_in_use(set);
  if (code != 0) {
    show_message("\nRBLIFIL() error %d\n", code);
    quit_program(kExitFailure);
  }
}

void Worksheet::refuse_set_in_use(records::FileSetDef& set) {
  // Another program has the set open, perhaps in the middle of a save: it is
  // neither waited for nor taken for damaged.
  show_message("\nFile set <%s> is in use by another program.  Press a key\n", set.base_name);
  quit_program(kExitFailure);
}

}  // namespace racelog::app
