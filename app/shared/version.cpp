#include "app/shared/version.h"

namespace racelog::app {

std::string version_text(const char* program) {
  return std::string(program) + " " + kVersion +
         "\n"
         "Copyright (c) 2026-2027 The RACELOG developers\n"
         "License: MIT <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY.\n";
}

}  // namespace racelog::app
