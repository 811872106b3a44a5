// racelog-db export: the weights and factor names as a CSV table on
// standard output (weights_csv.h). The set is read through the record layer
// under its lock, its files opened read-only, and is not changed; a set that was never saved shows the
// defaults, as the worksheet would.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/shared/weights_record.h"
#include "records/store/error_codes.h"
#include "tools/racelog_db/commands.h"
#include "tools/racelog_db/set_access.h"
#include "tools/racelog_db/tool_console.h"
#include "tools/racelog_db/weights_csv.h"

namespace racelog::db {

namespace {

constexpr int kWeightsDataFile = 0;

app::WeightsRecord default_record() {
  app::WeightsRecord record;
  for (int r = 0; r < app::kFactorCount; ++r) {
    record.set_weight(r, app::kDefaultWeight);
    record.set_name(r, app::kDefaultFactorNames[static_cast<size_t>(r)]);
  }
  return record;
}

}  // namespace

int export_weights(const std::string& dir) {
  ToolConsole console(false);
  SetAccess access(console, /*read_only=*/true);
  if (const int opened = access.open(dir, OpenPolicy{}); opened != kExitDone) return opened;
  app::WeightsRecord record;
  const records::StoreResult result = access.store().FRSREC(kWeightsDataFile, record.data());
  const int read = result.code;
  const int16_t file = result.file;
  access.close();
  if (read == records::record_error::kNoRecord) {
    record = default_record();
  } else if (read != 0) {
    std::fprintf(stderr, "racelog-db: %s: the weights record cannot be read (FRSREC() error %d, file %d)%s\n",
                 access.where().c_str(), read, file, damage_hint(read));
    return kExitProblems;
  }
  record.terminate_names();

  int unshowable = -1;
  const std::optional<std::string> table = write_weights_csv(record, unshowable);
  if (!table) {
    std::fprintf(
        stderr,
        "racelog-db: %s: the stored weight of factor %d <%s> does not fit its cell; nothing written\n",
        access.where().c_str(), unshowable + 1, record.name(unshowable).c_str());
    return kExitProblems;
  }
  std::fwrite(table->data(), 1, table->size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "racelog-db: the table cannot be written: %s\n", std::strerror(errno));
    return kExitUsage;
  }
  return kExitDone;
}

}  // namespace racelog::db
