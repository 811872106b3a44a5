#include "records/fatal_error.h"

#include <cstdio>
#include <cstdlib>

#include "records/layer_state.h"
#include "records/update_mark.h"

namespace racelog::records {

void fatal_error(LayerState& layer, int number) {
  // The files are left as they are, but marked: what made the layer stop
  // may be damage, and the next start then rebuilds instead of meeting it
  // at every save.
  keep_marks_of_open_data_files(layer);
  // The program restores the terminal here, so that the line below stays
  // readable in the shell.
  if (layer.before_fatal_exit) layer.before_fatal_exit();
  std::printf("\nstore fatal error #%d.", number);
  std::fflush(stdout);
  // An internal fault is a failure: never report it with status 0.
  std::exit(1);
}

}  // namespace racelog::records
