#pragma once
// The worksheet program from its command line on, over the files of `env`:
// what racelog's main does with the operating system's files, and what a
// test program does with files of its own making.

#include "records/store/file_env.h"

namespace racelog::app {

// Answers -h/--help and -V/--version; `racelog RACE.csv` starts with the
// ratings of a kept race (a file that is no race file is refused with status
// 2 before the terminal is touched); any other argument is a usage error
// (status 2). Then takes over the terminal, waits for a window large enough
// for the worksheet before any file is touched, and runs the worksheet over
// the record files of `env`. Returns only a status to exit with before the
// worksheet runs; the worksheet itself ends the process.
int start_program(int argc, char** argv, records::FileEnv& env);

}  // namespace racelog::app
