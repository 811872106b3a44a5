#pragma once
// The file level's section of the layer's state (record/layer_state.h).
//
// The sections are stacked: IndexLevelState (index/index_level_state.h)
// extends this one and LayerState (record/layer_state.h) extends that, so
// that each level's functions take the section of their own level, a
// LayerState is passed to any of them unchanged, and no header includes one
// of a level above it.

#include <cstdint>
#include <functional>
#include <vector>

#include "records/base/console.h"
#include "records/base/result.h"
#include "records/file/file_control.h"
#include "records/file/file_env.h"

namespace racelog::records {

struct FileLevelState {
  FileLevelState(FileEnv& file_env, Console& layer_console) : env(file_env), console(layer_console) {}
  FileLevelState(const FileLevelState&) = delete;
  FileLevelState& operator=(const FileLevelState&) = delete;
  virtual ~FileLevelState() = default;

  FileEnv& env;
  Console& console;

  // Called by fatal_error before it prints its line and ends the process,
  // so that the program can hand the terminal back first.
  std::function<void()> before_fatal_exit;

  bool initialised = false;        // between init_file_level and release_file_level
  std::vector<FileControl> slots;  // one per file number
  int node_size = 0;               // node sectors * 128, fixed from initialisation
  uint16_t use_counter = 0;        // last use stamp given out (file_parking.h)
  int open_file_count = 0;         // OS handles held for files not kept open
  int16_t file_error_code = 0;     // 0 or the last error of a file-level operation
  // The system's error number that came with the last answer of the env
  // to the layer that gave one (0 = none yet): the reason a store call's
  // result carries. Taken from the answer by noted, never asked of the env.
  int system_error = 0;
  int32_t last_serial_number = 0;  // set by take_record_slot, 0 after a failure
  // Set inside a record operation, between its update mark and its flush:
  // header writes (and the index level's node writes) are held in memory
  // and each changed header block and node is written once, just before
  // the flush (index/write_behind.h). The mark on disk makes their order
  // inside the operation irrelevant to a crash.
  bool write_behind = false;

  // The env's answer, its error number kept as the layer's system_error
  // when it has one.
  SystemAnswer noted(SystemAnswer answer) {
    if (answer.error != 0) system_error = answer.error;
    return answer;
  }

  // Called when an index file's slots first..last are closed or parked, so
  // that whatever the level above holds of the file (its node buffers) is
  // let go while the file can still be written. With write_back, a held
  // change is written first; without it, a held change is an internal fault.
  // Gives success or the write's failure. The file level itself holds
  // nothing.
  virtual Status release_index_file(int first, int last, bool write_back) {
    (void)first;
    (void)last;
    (void)write_back;
    return {};
  }
};

}  // namespace racelog::records
