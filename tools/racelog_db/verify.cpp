// racelog-db verify: checks the set's files, opened read-only, and prints
// each problem found or one line saying the set is sound. Besides the
// layer's check, the worksheet's record: a weight its cell cannot show. A
// file that cannot be read is an error, not a finding: its reason goes to
// standard error.

#include <cstdio>
#include <string>
#include <vector>

#include "records/store/file_env.h"
#include "records/store/file_set.h"
#include "records/store/file_set_check.h"
#include "tools/racelog_db/commands.h"
#include "tools/racelog_db/weights_check.h"

namespace racelog::db {

int verify(const std::string& dir) {
  records::PosixFileEnv env;
  const records::FileSetDef def = records::racelog_file_set();
  const records::SetCheck check = records::inspect_file_set(env, def, dir);
  std::vector<std::string> problems = check.problems;
  // The worksheet's record, which the layer's check cannot judge.
  if (!check.unreadable)
    for (std::string& p : weights_record_problems(env, dir)) problems.push_back(std::move(p));
  const std::string where = dir.empty() ? "." : dir;
  if (check.unreadable) {
    bool reported = false;
    for (const char* ext : {".dat", ".idx"}) {
      const std::string path = records::file_set_path(def, dir, ext);
      records::PositionedFile file(env);
      std::string reason;
      const records::ImageResult r = file.open(path, &reason);
      if (r == records::ImageResult::kRead) continue;
      std::fprintf(stderr, "racelog-db: %s: %s%s%s\n", path.c_str(),
                   r == records::ImageResult::kCannotOpen ? "cannot be opened" : "cannot be read",
                   reason.empty() ? "" : ": ", reason.c_str());
      reported = true;
    }
    if (reported) return kExitUsage;
  }
  if (problems.empty()) {
    std::printf("%s: the file set racelog is sound\n", where.c_str());
    return kExitDone;
  }
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  std::printf("%s: %zu problem%s found\n", where.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
  return check.unreadable ? kExitUsage : kExitProblems;
}

}  // namespace racelog::db
