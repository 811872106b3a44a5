// The store wrappers of the weights record: each passes on 0 and the one
// result the worksheet handles and turns every other result into the fatal
// report.

#include "app/store_access.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/program_exit.h"
#include "records/store/error_codes.h"
#include "records/store/record_store.h"

namespace racelog::app {

namespace {

constexpr int kNoRecord = records::record_error::kNoRecord;
constexpr int kDuplicateKey = records::index_error::kKeyExists;

}  // namespace

int StoreAccess::dbm_FRSREC(int file, WeightsRecord& buffer) {
  const records::StoreResult result = store_.FRSREC(file, buffer.data());
  if (result.code == 0 || result.code == kNoRecord) return result.code;
  report_store_error("FRSREC() in dbm_FRSREC()", result);
}

int StoreAccess::dbm_ADDREC(int file, WeightsRecord& record) {
  const records::StoreResult result = store_.ADDREC(file, record.data());
  if (result.code == 0 || result.code == kDuplicateKey) return result.code;
  report_store_error("ADDREC() in dbm_ADDREC()", result);
}

int StoreAccess::dbm_RWTREC(int file, WeightsRecord& record) {
  const records::StoreResult result = store_.RWTREC(file, record.data());
  if (result.code == 0 || result.code == kDuplicateKey) return result.code;
  report_store_error("RWTREC() in dbm_RWTREC()", result);
}

void StoreAccess::report_store_error(const char* text, const records::StoreResult& result) {
  const int code = result.code;
  const int file = result.file;
  // The terminal first, so that the line lands in the shell readably.
  if (restore_terminal_) restore_terminal_();
  std::fprintf(stderr, "racelog: Store error: %s, code = %d file = %d\n", text, code, file);
  // A write or close the system refused (the operation's own, or its
  // undo's): the system's reason on a line of its own.
  if (code == records::file_error::kShortWrite || code == records::file_error::kCloseFailed ||
      code == records::record_error::kUndoFailed) {
    const std::string& reason = result.reason;
    if (!reason.empty()) std::fprintf(stderr, "racelog: (%s)\n", reason.c_str());
  }
  std::fflush(stderr);
  store_.close_all_files();
  std::exit(kExitFailure);
}

}  // namespace racelog::app
