#pragma once
// A fresh record layer over real files in a scratch directory, with the
// faulty env in between so that any test can make the disk misbehave, and a
// console that records what the layer says and answers from a script.

#include <deque>
#include <string>

#include "records/base/console.h"
#include "records/file/file_level.h"
#include "records/file/posix_file_env.h"
#include "records/record/layer_state.h"
#include "records/support/faulty_file_env.h"
#include "records/support/scratch_dir.h"

namespace racelog::records::testing {

class ScriptedConsole final : public Console {
 public:
  void write(std::string_view text) override { output.append(text); }
  bool read_line(std::string& line) override {
    ++lines_asked;
    if (input.empty()) return false;
    line = input.front();
    input.pop_front();
    return true;
  }

  std::string output;
  std::deque<std::string> input;  // lines still to answer; then end of input
  int lines_asked = 0;
};

// The file level alone, initialised with slot_count slots (no node cache).
struct FileLevelFixture {
  explicit FileLevelFixture(int slot_count = 9, int node_sectors = 4) {
    init_file_level(layer, 10, slot_count, node_sectors);
  }
  ~FileLevelFixture() { release_file_level(layer); }

  std::string path(const std::string& name) const { return dir.path(name); }

  ScratchDir dir;
  PosixFileEnv posix;
  FaultyFileEnv env{posix};
  ScriptedConsole console;
  LayerState layer{env, console};
};

}  // namespace racelog::records::testing
