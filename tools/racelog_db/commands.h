#pragma once
// The commands of racelog-db, one file each. Every command takes the
// directory of the worksheet's file set (empty: the current one) and gives
// the process's exit status.

#include <string>

namespace racelog::db {

inline constexpr int kExitDone = 0;      // done; the set is sound
inline constexpr int kExitProblems = 1;  // the set is not sound, or the command was refused
inline constexpr int kExitUsage = 2;     // bad usage, a file that cannot be read, a set in use

// Read-only, straight from the files: verify.cpp, dump.cpp.
int verify(const std::string& dir);
int dump(const std::string& dir);

// Through the record layer, holding the set's lock: repair.cpp,
// export.cpp, import.cpp. `yes` answers yes to every question of the
// rebuild; otherwise they are answered from standard input.
int repair(const std::string& dir, bool yes);
int export_weights(const std::string& dir);
int import_weights(const std::string& dir, const std::string& file);

}  // namespace racelog::db
