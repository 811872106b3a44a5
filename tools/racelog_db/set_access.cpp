/*
 * Brings a file set open for a command and turns every way that can fail into one line on standard
 * error and an exit status. SetAccess::open() enters the directory, initialises the store, then
 * hands control to open_or_recover(), which calls back into an observer local to that call. The
 * observer answers from the policy whether to create or rebuild, counts what was done in
 * SetAccess's own counters, and keeps the status that open() returns on failure.
 */
#include "tools/racelog_db/set_access.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "records/store/error_codes.h"
#include "records/store/open_or_recover.h"
#include "tools/racelog_db/commands.h"

namespace racelog::db {

namespace {

namespace file_error = records::file_error;

constexpr int kNodeBuffers = 10;
constexpr int kFiles = 6;
constexpr int kNodeSectors = 4;

// Says on standard error why the set did not open, and which exit status
// that gives.
class ToolObserver final : public records::RecoveryObserver {
 public:
  // Holds references to SetAccess's directory name and counters, so the counts outlive the
  // observer, which must not outlive the SetAccess.
  ToolObserver(const std::string& where, OpenPolicy policy, int& created, int& rebuilt)
      : where_(where), policy_(policy), created_(created), rebuilt_(rebuilt) {}

  // A refusal is remembered as well as returned, so that failed() can tell "not allowed" from a
  // creation that was tried and went wrong.
  bool may_create(const records::FileSetDef&) override {
    refused_creation_ = !policy_.create_missing;
    return policy_.create_missing;
  }
  bool may_rebuild(const records::FileSetDef&) override {
    refused_rebuild_ = !policy_.rebuild_damaged;
    return policy_.rebuild_damaged;
  }
  void created(const records::FileSetDef&) override { ++created_; }
  void rebuilt(const records::FileSetDef&) override { ++rebuilt_; }

  void failed(const records::FileSetDef& set, records::RecoveryStep step,
              const records::StoreResult& result) override {
    const int code = result.code;
    const char* name = set.base_name;
    // Refusals come before the switch, so their advice replaces the message for the step. With
    // export's empty policy, a missing set ends in kExitUsage and a damaged one in kExitProblems.
    if (refused_creation_) {
      say("there is no file set %s here (%s.dat is missing)", name, name);
      status_ = kExitUsage;
      return;
    }
    if (refused_rebuild_) {
      say("the file set %s is damaged or has lost its index file (OPNIFIL() error %d); "
          "racelog-db repair mends it",
          name, code);
      status_ = kExitProblems;
      return;
    }
    // The file and the system's reason, where the system gave one.
    const std::string& system = result.reason;
    // A negative data file number counts as 0. The index is the number after it: with data file 0,
    // result.file 1 names the .idx, and any other value the .dat.
    const int data_file = set.data_file_number >= 0 ? set.data_file_number : 0;
    const std::string file = std::string(name) + (result.file == data_file + 1 ? ".idx" : ".dat");
    switch (step) {
      case records::RecoveryStep::kOpen:
        if (code == file_error::kCannotOpenExisting && !system.empty()) {
          say("%s cannot be opened for %s: %s", file.c_str(),
              policy_.read_only ? "reading" : "reading and writing", system.c_str());
        } else {
          say("OPNIFIL() error %d on file <%s>%s", code, name,
              code == file_error::kCannotOpenExisting
                  ? ": a file of the set cannot be opened for reading and writing"
                  : "");
        }
        // A file that cannot be opened is kExitUsage, even when the system gave no reason; other
        // codes are trouble within the set.
        status_ = code == file_error::kCannotOpenExisting ? kExitUsage : kExitProblems;
        break;
      case records::RecoveryStep::kCreate: {
        const bool cannot_write =
            code == file_error::kCannotCreateData || code == file_error::kCannotCreateIndex;
        if (cannot_write && !system.empty()) {
          say("%s%s cannot be made here: %s", name, code == file_error::kCannotCreateData ? ".dat" : ".idx",
              system.c_str());
        } else {
          say("CREIFIL() failure %d on file <%s>%s", code, name,
              cannot_write ? ": the files cannot be made here" : "");
        }
        status_ = cannot_write ? kExitUsage : kExitProblems;
        break;
      }
      case records::RecoveryStep::kRebuild:
        if (code == records::kForeignFileCode) {
          // Someone else's file under the set's name: left as it is.
          const bool index = result.file != (set.data_file_number >= 0 ? set.data_file_number : 0);
          say("%s.%s is not a RACELOG %s file: nothing was changed. Move it away to start afresh.", name,
              index ? "idx" : "dat", index ? "index" : "data");
          status_ = kExitUsage;
          break;
        }
        say("RBLIFIL() error %d", code);
        status_ = kExitProblems;
        break;
    }
  }

  void in_use(const records::FileSetDef& set) override {
    say("the file set %s is in use by another program (a worksheet has it open); nothing was done",
        set.base_name);
    status_ = kExitUsage;
  }

  int status() const { return status_; }

 private:
  // Standard output is flushed first, so lines already printed come before the error when both
  // streams go to one place. The attribute counts the implicit this as argument 1, hence 2 and 3.
  void say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    std::fflush(stdout);
    std::fprintf(stderr, "racelog-db: %s: ", where_.c_str());
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
  }

  const std::string& where_;
  OpenPolicy policy_;
  int& created_;
  int& rebuilt_;
  bool refused_creation_ = false;
  bool refused_rebuild_ = false;
  // Starts as a failure, so open() cannot return kExitDone for a set that did not open.
  int status_ = kExitProblems;
};

}  // namespace

// Never null, so callers can pass it straight to a %s.
const char* damage_hint(int code) {
  return records::means_damage(code) ? "; the set is damaged: racelog-db repair mends it" : "";
}

// The directory change holds for the whole process: relative paths used afterwards start from
// `dir`, which is why import reads its table before calling this.
int SetAccess::open(const std::string& dir, OpenPolicy policy) {
  if (!dir.empty()) {
    where_ = dir;
    if (::chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "racelog-db: %s: cannot be entered: %s\n", dir.c_str(), std::strerror(errno));
      return kExitUsage;
    }
  }
  if (const int code = store_.INTISAM(kNodeBuffers, kFiles, kNodeSectors).code; code != 0) {
    std::fprintf(stderr, "racelog-db: INTISAM() failure %d\n", code);
    return kExitUsage;
  }
  // The set's lock stays from here to close(), through the rebuild.
  store_.hold_set_locks();
  // Overrides whatever the caller put in the policy: the constructor has already picked the file
  // env, and here the flag only chooses the wording of an error.
  policy.read_only = read_only_;
  ToolObserver observer(where_, policy, created_, rebuilt_);
  if (records::open_or_recover(store_, set_, observer) == 0) return kExitDone;
  return observer.status();
}

}  // namespace racelog::db
