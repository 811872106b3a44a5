#include "tools/racelog_db/read_only_env.h"

namespace racelog::db {

records::SystemAnswer ReadOnlyEnv::open_existing(const char* name) {
  const records::SystemAnswer opened = posix_.open_read_only(name);
  if (!opened.failed()) return opened;
  // As the read-write open answers: a name that is there but refuses is
  // not a missing file. The reason is the read-only open's.
  return records::SystemAnswer(posix_.exists(name) ? kNotOpenable : -1, opened.error);
}

}  // namespace racelog::db
