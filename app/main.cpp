// racelog: the race handicapping worksheet. Keeps its weights in racelog.dat
// and racelog.idx in the current directory; the command line is
// program_start.h's.

#include "app/program_start.h"
#include "records/store/file_env.h"

int main(int argc, char** argv) {
  racelog::records::PosixFileEnv env;
  return racelog::app::start_program(argc, argv, env);
}
