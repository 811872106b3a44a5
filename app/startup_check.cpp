// The start-up check of the program's file sets: every set is brought open
// by the record store's open_or_recover (opened, created when its data file
// is missing, rebuilt when it is damaged or has lost its index file). This
// file supplies what the user sees of it: a box for each failure, which ends
// the program, and the counts of sets created and rebuilt.

#include "app/startup_check.h"

#include <cstdlib>
#include <string>

#include "records/store/error_codes.h"
#include "records/store/open_or_recover.h"
#include "records/store/record_store.h"

namespace racelog::app {

namespace {

constexpr int kNodeBuffers = 10;
constexpr int kFiles = 6;
constexpr int kNodeSectors = 4;

// Text for a box, broken into lines of at most `width` characters at
// blanks, each line ended by a line end.
std::string wrapped(const std::string& text, size_t width) {
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

constexpr size_t kReasonWidth = 56;

// The start-up check's side of open_or_recover: it counts, and turns each
// way the call can fail into its box and the end of the program.
class StartupObserver final : public records::RecoveryObserver {
 public:
  StartupObserver(StartupCheck& check, MessageBox& box, ProgramExit& exit, int& created, int& rebuilt)
      : check_(check), box_(box), exit_(exit), created_(created), rebuilt_(rebuilt) {}

  void created(const records::FileSetDef&) override { ++created_; }
  void rebuilt(const records::FileSetDef&) override { ++rebuilt_; }

  void failed(const records::FileSetDef& set, records::RecoveryStep step,
              const records::StoreResult& result) override {
    const int code = result.code;
    const std::string why = reason(set, step, result);
    const char* because = why.c_str();
    switch (step) {
      case records::RecoveryStep::kOpen:
        if (data_file_unreadable(set, result)) {
          // Nothing is left to rebuild from: say what is wrong and what to do.
          box_.show_message(
              "\n%s.dat is damaged beyond repair.\n"
              "Moving both files away starts afresh;\n"
              "racelog-db verify tells more.  Press a key\n",
              set.base_name);
          break;
        }
        box_.show_message("\nOPNIFIL() error %d on file <%s>\n%s", code, set.base_name, because);
        break;
      case records::RecoveryStep::kCreate:
        box_.show_message("\nCREIFIL() failure %d on file <%s>, press a key\n%s", code, set.base_name,
                          because);
        break;
      case records::RecoveryStep::kRebuild:
        if (code == records::kForeignFileCode) {
          // Someone else's file under the set's name: left as it is.
          const bool index = result.file != data_file_of(set);
          box_.show_message(
              "\n%s.%s is not a RACELOG %s file: nothing was changed.\n"
              "Move it away to start afresh.  Press a key\n",
              set.base_name, index ? "idx" : "dat", index ? "index" : "data");
          break;
        }
        box_.show_message("\nRBLIFIL() error %d\n", code);
        break;
    }
    exit_.quit_program(kExitFailure);
  }

  void in_use(const records::FileSetDef& set) override { check_.refuse_set_in_use(set); }

 private:
  static int data_file_of(const records::FileSetDef& set) {
    return set.data_file_number >= 0 ? set.data_file_number : 0;
  }
  // The lines under a failure's own: which file, the system's reason and
  // what to do, where the failure came from the system (a file that cannot
  // be made, opened, written); empty otherwise.
  static std::string reason(const records::FileSetDef& set, records::RecoveryStep step,
                            const records::StoreResult& result) {
    namespace fe = records::file_error;
    const int code = result.code;
    const std::string& system = result.reason;
    if (system.empty()) return "";
    const int data_file = set.data_file_number >= 0 ? set.data_file_number : 0;
    const std::string base = set.base_name;
    const std::string file = base + (result.file == data_file + 1 ? ".idx" : ".dat");
    std::string text;
    if (step == records::RecoveryStep::kCreate &&
        (code == fe::kCannotCreateData || code == fe::kCannotCreateIndex)) {
      text = (code == fe::kCannotCreateData ? base + ".dat" : base + ".idx") +
             " cannot be made here: " + system + ". Start racelog in a directory you can write.";
    } else if (step == records::RecoveryStep::kCreate && code == fe::kShortWrite) {
      text = file + " cannot be written here: " + system + ". Start racelog in a directory with room.";
    } else if (step == records::RecoveryStep::kCreate && code == fe::kCannotOpenExisting) {
      // A new set is made under temporary names first; the failure does
      // not say which of them is in the way.
      text = base + ".da~ or " + base +
             ".id~, the names the set is made under first, cannot be used: " + system +
             ". Move it away, or start racelog in another directory.";
    } else if (code == fe::kCannotOpenExisting && system == "Permission denied") {
      text = file + " cannot be opened for reading and writing: " + system +
             ". Start racelog as a user who may write " + base + ".dat and " + base +
             ".idx, or in another directory.";
    } else if (code == fe::kCannotOpenExisting) {
      text = file + " cannot be opened for reading and writing: " + system +
             ". Move it away, or start racelog in another directory.";
    } else {
      return "";
    }
    return wrapped("(" + text + ")", kReasonWidth);
  }

  // Whether the open failed on reading the data file's header itself.
  static bool data_file_unreadable(const records::FileSetDef& set, const records::StoreResult& result) {
    const int data_file = data_file_of(set);
    return (result.code == records::file_error::kShortRead ||
            result.code == records::file_error::kSeekFailed) &&
           result.file == data_file;
  }

  StartupCheck& check_;
  MessageBox& box_;
  ProgramExit& exit_;
  int& created_;
  int& rebuilt_;
};

}  // namespace

StartupCheck::StartupCheck(forms::FormServices& forms, records::RecordStore& store, MessageBox& box,
                           ProgramExit& exit)
    : forms_(forms), store_(store), box_(box), exit_(exit), weights_set_(records::racelog_file_set()) {
  file_sets_ = {&weights_set_, nullptr};
}

void StartupCheck::open_file_sets() {
  const int init = store_.INTISAM(kNodeBuffers, kFiles, kNodeSectors).code;
  if (init != 0) {
    box_.show_message("\nINTISAM() failure %d.  Press a key\n", init);
    exit_.quit_program(kExitFailure);
  }

  // Each set's lock stays from its open to the program's exit, through
  // every rebuild at the start and in a save.
  store_.hold_set_locks();
  StartupObserver observer(*this, box_, exit_, created_, rebuilt_);
  for (records::FileSetDef** entry = file_sets_.data(); *entry; ++entry) {
    // Every failure ends the program from inside the observer.
    records::open_or_recover(store_, **entry, observer);
  }

  if (created_ != 0) box_.show_message("\n%d database(s) created. Press a key\n", created_);
  if (rebuilt_ != 0) {
    box_.show_message("\n%d database(s) rebuilt.  Press a key\n", rebuilt_);
    forms_.cl_wn(forms_.base_window());
  }
}

void StartupCheck::rebuild_damaged_set(records::FileSetDef& set) {
  // Closed for the rebuild; its lock stays held (open_file_sets).
  store_.close_file_set(set);
  const int rebuilt_before = rebuilt_;
  StartupObserver observer(*this, box_, exit_, created_, rebuilt_);
  // A failure ends the program from inside the observer.
  records::open_or_recover(store_, set, observer);
  if (rebuilt_ != rebuilt_before)
    box_.show_message("\n%d database(s) rebuilt.  Press a key\n", rebuilt_ - rebuilt_before);
}

void StartupCheck::refuse_set_in_use(const records::FileSetDef& set) {
  // Another program has the set open, perhaps in the middle of a save: it is
  // neither waited for nor taken for damaged.
  box_.show_message("\nFile set <%s> is in use by another program.  Press a key\n", set.base_name);
  exit_.quit_program(kExitFailure);
  // Not reached: the compiler does not carry [[noreturn]] through the
  // virtual call.
  std::abort();
}

}  // namespace racelog::app
