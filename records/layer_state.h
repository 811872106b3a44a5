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

#include "records/console.h"
#include "records/node_cache.h"

namespace racelog::records {

class FileEnv;      // records/file_env.h: the operating-system seam
struct FileControl; // records/file_control.h

struct LayerState {
  LayerState(FileEnv& env, Console& console) : env(env), console(console) {}
  LayerState(const LayerState&) = delete;
  LayerState& operator=(const LayerState&) = delete;

  FileEnv& env;
  Console& console;

  // Called by fatal_error before it prints its line and ends the process,
  // so that the program can hand the terminal back first.
  std::function<void()> before_fatal_exit;

  // --- file level -------------------------------------------------------
  // (members added by the file level)

  // --- index level ------------------------------------------------------
  NodeCache nodes;

  // --- record level -----------------------------------------------------
  // (members added by the record level)
};

}  // namespace racelog::records
