#include "tools/racelog_db/read_only_env.h"

namespace racelog::db {

int ReadOnlyEnv::open_existing(const char* name) {
  const int handle = posix_.open_read_only(name);
  if (handle >= 0) return handle;
  // As the read-write open answers: a name that is there but refuses is
  // not a missing file.
  return posix_.exists(name) ? kNotOpenable : -1;
}

}  // namespace racelog::db
