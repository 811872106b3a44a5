// racelog-power-cut: the worksheet program for the end-to-end power-cut
// tests, the same as racelog but for its files, which it reaches through
// the power-loss env of the record tests. RACELOG_POWER_CUT="K MODEL SEED"
// makes the power go at its K-th change of a file (counted from the start):
// the files are then laid out as the disk would hold them after the cut
// (MODEL: the index of the loss model in kEveryPowerLoss, drawn with SEED)
// and the program ends at once with status 137, as a killed one would.
// Without the variable it runs as racelog does.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/program_start.h"
#include "records/file/posix_file_env.h"
#include "records/support/power_loss_file_env.h"

int main(int argc, char** argv) {
  using namespace racelog;
  long cut = 0;
  unsigned model = 0, seed = 0;
  if (const char* spec = std::getenv("RACELOG_POWER_CUT"))
    if (std::sscanf(spec, "%ld %u %u", &cut, &model, &seed) != 3) cut = 0;
  records::PosixFileEnv posix;
  records::testing::PowerLossFileEnv env(posix, ".");
  const auto loss = records::testing::kEveryPowerLoss[model % std::size(records::testing::kEveryPowerLoss)];
  env.on_cut = [&] {
    env.settle(loss, seed);
    _exit(137);
  };
  env.cut_at(cut);
  return app::start_program(argc, argv, env);
}
