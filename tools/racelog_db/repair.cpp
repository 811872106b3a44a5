// racelog-db repair: the worksheet's start-up steps without the worksheet.
// The set is opened; when it is damaged or has lost its index file it is
// rebuilt, with the rebuild's lines on standard output and its questions
// answered from standard input (or all with yes), and opened again. A set
// whose data file is missing is not made: there is nothing to repair.
// Afterwards the files are checked as verify checks them.

#include <cstdio>
#include <string>
#include <vector>

#include "records/store/file_set_check.h"
#include "tools/racelog_db/commands.h"
#include "tools/racelog_db/set_access.h"
#include "tools/racelog_db/tool_console.h"
#include "tools/racelog_db/weights_check.h"

namespace racelog::db {

int repair(const std::string& dir, bool yes) {
  ToolConsole console(yes);
  SetAccess access(console);
  const int opened = access.open(dir, OpenPolicy{.create_missing = false, .rebuild_damaged = true});
  console.end_line();
  if (opened != kExitDone) return opened;

  // Checked with the set still open and its lock held: no other program
  // changes it in between.
  const records::FileSetDef def = records::racelog_file_set();
  const records::SetCheck check = records::inspect_file_set(access.env(), def, "");
  // A weight the worksheet cannot show is no damage the rebuild can mend.
  const std::vector<std::string> unshowable =
      check.unreadable ? std::vector<std::string>{} : weights_record_problems(access.env(), "");
  access.close();
  std::vector<std::string> problems = check.problems;
  for (const std::string& p : unshowable) {
    problems.push_back(p + "; repair cannot mend it: type a new weight in the worksheet, or import a table");
  }
  const char* where = access.where().c_str();
  if (problems.empty()) {
    std::printf(access.sets_rebuilt() ? "%s: the file set racelog was rebuilt and is sound\n"
                                      : "%s: the file set racelog is sound; nothing needed repair\n",
                where);
    return kExitDone;
  }
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  std::printf("%s: %zu problem%s left\n", where, problems.size(), problems.size() == 1 ? "" : "s");
  return check.unreadable ? kExitUsage : kExitProblems;
}

}  // namespace racelog::db
