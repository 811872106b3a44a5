#pragma once
// All state of the keyed record layer lives in one LayerState: the program
// owns one, and every test makes a fresh one. The operations of each level
// are free functions over it, declared in the header of their concept.
//
// Sections are owned by their level: the file level (file_control, data_file,
// ...), the index level (node_cache, index_tree, ...) and the record level
// (record_store, rebuild).

#include <cstdint>
#include <functional>
#include <vector>

#include "records/file/console.h"
#include "records/file/file_control.h"
#include "records/index/node_cache.h"
#include "records/record/record_tables.h"

namespace racelog::records {

class FileEnv;      // records/file_env.h: the operating-system seam

struct LayerState {
  LayerState(FileEnv& env, Console& console) : env(env), console(console) {}
  LayerState(const LayerState&) = delete;
  LayerState& operator=(const LayerState&) = delete;

  FileEnv& env;
  Console& console;

  // Called by fatal_error before it prints its line and ends the process,
  // so that the program can hand the terminal back first.
  std::function<void()> before_fatal_exit;

  // --- file level (file_level.h, data_file.h, index_file.h, file_open.h) ---
  bool initialised = false;     // between init_file_level and release_file_level
  std::vector<FileControl> slots;  // one per file number
  int node_size = 0;            // node sectors * 128, fixed from initialisation
  uint16_t use_counter = 0;     // last use stamp given out (file_parking.h)
  int open_file_count = 0;      // OS handles held for files not kept open
  int16_t file_error_code = 0;  // 0 or the last error of a file-level operation
  int32_t last_serial_number = 0;  // set by allocate_record, 0 after a failure

  // Releases the node buffers of file numbers first..last when their file is
  // closed or parked (set by the node cache; none while there is no cache).
  // With write_back, a buffer still marked changed is written, else such a
  // buffer is an internal fault (fatal error 206). Returns 0 or an error.
  int (*release_file_nodes)(LayerState& layer, int first, int last, bool write_back) = nullptr;

  // --- index level ------------------------------------------------------
  NodeCache nodes;

  // --- record level -----------------------------------------------------
  RecordTables records;  // record_tables.h
};

}  // namespace racelog::records
