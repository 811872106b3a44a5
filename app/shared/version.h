#pragma once
// The version that racelog and racelog-db give for -V and --version.

#include <string>

namespace racelog::app {

inline constexpr const char* kVersion = "2.0";

// What --version prints for `program` (racelog, racelog-db): the name and
// version, the copyright line and the licence, as GNU tools give them.
std::string version_text(const char* program = "racelog");

}  // namespace racelog::app
