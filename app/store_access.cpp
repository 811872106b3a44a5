// The store wrappers of the weights record: each passes on 0 and the one
// result the worksheet handles and turns every other result into the fatal
// report.

#include "app/store_access.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program_exit.h"
#include "records/store/error_codes.h"
#include "records/store/file_env.h"
#include "records/store/record_store.h"

namespace racelog::app {

namespace {

constexpr int kNoRecord = records::record_error::kNoRecord;
constexpr int kDuplicateKey = records::index_error::kKeyExists;

}  // namespace

int StoreAccess::dbm_FRSREC(int file, WeightsRecord& buffer) {
  const int code = store_.FRSREC(file, buffer.data());
  if (code == 0 || code == kNoRecord) return code;
  report_store_error("FRSREC() in dbm_FRSREC()", code);
}

int StoreAccess::dbm_ADDREC(int file, WeightsRecord& record) {
  const int code = store_.ADDREC(file, record.data());
  if (code == 0 || code == kDuplicateKey) return code;
  report_store_error("ADDREC() in dbm_ADDREC()", code);
}

int StoreAccess::dbm_RWTREC(int file, WeightsRecord& record) {
  const int code = store_.RWTREC(file, record.data());
  if (code == 0 || code == kDuplicateKey) return code;
  report_store_error("RWTREC() in dbm_RWTREC()", code);
}

void StoreAccess::report_store_error(const char* text, int code) {
  const int file = store_.isam_error_file();
  // The terminal first, so that the line lands in the shell readably.
  if (restore_terminal_) restore_terminal_();
  std::fprintf(stderr, "racelog: Store error: %s, code = %d file = %d\n", text, code, file);
  // A write or close the system refused (the operation's own, or its
  // undo's): the system's reason on a line of its own.
  if (code == records::file_error::kShortWrite || code == records::file_error::kCloseFailed ||
      code == records::record_error::kUndoFailed) {
    const std::string reason = store_.last_system_failure();
    if (!reason.empty()) std::fprintf(stderr, "racelog: (%s)\n", reason.c_str());
  }
  std::fflush(stderr);
  store_.close_all_files();
  std::exit(kExitFailure);
}

}  // namespace racelog::app
