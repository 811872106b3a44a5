// racelog-db import: stores the weights and factor names of a CSV table
// (weights_csv.h) as the worksheet's save does: through the record layer,
// under the set's lock, as one rewrite of the record (or its first add), so
// that it is as safe against a crash as a save. The whole table is read and
// checked first; a table that is refused leaves the set untouched. A set
// that does not exist yet is created.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "app/shared/weights_record.h"
#include "records/store/error_codes.h"
#include "tools/racelog_db/commands.h"
#include "tools/racelog_db/set_access.h"
#include "tools/racelog_db/tool_console.h"
#include "tools/racelog_db/weights_csv.h"

namespace racelog::db {

namespace {

constexpr int kWeightsDataFile = 0;
// Thirteen rows of twenty characters fit many times over; a larger file is
// not a weights table, and is not read into memory.
constexpr size_t kLargestTable = 64 * 1024;

// The file's text (standard input for "-"), or false after saying why.
bool read_table(const std::string& file, std::string& text) {
  std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "racelog-db: %s: cannot be opened: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0 && text.size() <= kLargestTable) text.append(buf, n);
  const bool failed = std::ferror(in) != 0;
  const int error = errno;
  if (in != stdin) std::fclose(in);
  if (failed) {
    std::fprintf(stderr, "racelog-db: %s: cannot be read: %s\n", file.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace

int import_weights(const std::string& dir, const std::string& file) {
  std::string text;
  if (!read_table(file, text)) return kExitUsage;
  if (text.size() > kLargestTable) {
    std::fprintf(stderr, "racelog-db: %s: larger than a weights table can be (%zu KiB); nothing stored\n",
                 file.c_str(), kLargestTable / 1024);
    return kExitProblems;
  }
  const std::variant<WeightsTable, CsvRefusal> read = read_weights_csv(text);
  if (const CsvRefusal* refusal = std::get_if<CsvRefusal>(&read)) {
    std::fprintf(stderr, "racelog-db: %s:%d: %s; nothing stored\n", file.c_str(), refusal->line,
                 refusal->reason.c_str());
    return kExitProblems;
  }
  const WeightsTable& table = std::get<WeightsTable>(read);

  ToolConsole console(false);
  SetAccess access(console);
  if (const int opened = access.open(dir, OpenPolicy{.create_missing = true}); opened != kExitDone)
    return opened;

  // The stored record stays in its own buffer: the layer takes the old key
  // from it when the record is rewritten.
  app::WeightsRecord stored;
  const records::StoreResult found_result = access.store().FRSREC(kWeightsDataFile, stored.data());
  const int found = found_result.code;
  if (found != 0 && found != records::record_error::kNoRecord) {
    std::fprintf(
        stderr,
        "racelog-db: %s: the weights record cannot be read (FRSREC() error %d, file %d)%s; nothing stored\n",
        access.where().c_str(), found, found_result.file, damage_hint(found));
    access.close();
    return kExitProblems;
  }
  app::WeightsRecord updated = found == 0 ? stored : app::WeightsRecord();
  for (int r = 0; r < app::kFactorCount; ++r) {
    updated.set_weight(r, table.weights[static_cast<size_t>(r)]);
    updated.set_name(r, table.names[static_cast<size_t>(r)]);
  }
  const bool add = found == records::record_error::kNoRecord;
  const records::StoreResult stored_result = add ? access.store().ADDREC(kWeightsDataFile, updated.data())
                                                 : access.store().RWTREC(kWeightsDataFile, updated.data());
  const int code = stored_result.code;
  const int16_t code_file = stored_result.file;
  const int closed = access.close();
  if (code != 0) {
    std::fprintf(stderr,
                 "racelog-db: %s: the weights record cannot be stored (%s() error %d, file %d)%s; the set is "
                 "as it was\n",
                 access.where().c_str(), add ? "ADDREC" : "RWTREC", code, code_file, damage_hint(code));
    return kExitProblems;
  }
  if (closed != 0) {
    std::fprintf(stderr, "racelog-db: %s: the set's files cannot be closed (error %d)\n",
                 access.where().c_str(), closed);
    return kExitProblems;
  }
  std::printf("%s: the weights and factor names of %s are stored%s\n", access.where().c_str(), file.c_str(),
              access.sets_created() ? " in a new file set racelog" : "");
  return kExitDone;
}

}  // namespace racelog::db
