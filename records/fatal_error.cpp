#include "records/fatal_error.h"

#include <cstdio>
#include <cstdlib>

#include "records/layer_state.h"

namespace racelog::records {

void fatal_error(LayerState& layer, int number) {
  // The program restores the terminal here, so that the line below stays
  // readable in the shell.
  if (layer.before_fatal_exit) layer.before_fatal_exit();
  std::printf("\nstore fatal error #%d.", number);
  std::fflush(stdout);
  // An internal fault is a failure: never report it with status 0.
  std::exit(1);
}

}  // namespace racelog::records
