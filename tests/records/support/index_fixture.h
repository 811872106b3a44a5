#pragma once
// A record layer with a node cache for the index tests, and a file set of
// one data file (number 0) and one index file (number 1) in a scratch
// directory. The set's index copies its value part from the record's bytes
// 1 onward (segment mode 0), so that the set checker can match records and
// keys for any key type.

#include <cstdint>
#include <string>
#include <vector>

#include "records/file/posix_file_env.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"
#include "records/support/faulty_file_env.h"
#include "records/support/layer_fixture.h"
#include "records/support/scratch_dir.h"

namespace racelog::records::testing {

class IndexFixture {
 public:
  static constexpr int kDataFile = 0;
  static constexpr int kIndex = 1;

  IndexFixture(int buffers, int node_sectors);
  ~IndexFixture();
  IndexFixture(const IndexFixture&) = delete;
  IndexFixture& operator=(const IndexFixture&) = delete;

  // Creates the data file and the index file. 0 or the first failure.
  int create_set(int key_length, int key_type, bool duplicates, uint16_t extension = 4096);
  // Closes both files (node buffers released) and opens them again.
  int reopen(int index_mode = 0);

  // Stores a record whose key value is `value` and adds its key.
  // ADDKEY's result; a refused key leaves no record behind.
  int add(const std::vector<uint8_t>& value, int split_mode, int32_t& position);
  // Removes the key and frees the record. remove_key's result.
  int remove(const std::vector<uint8_t>& value, int32_t position);

  // The key the index holds for value at position (suffix for duplicates).
  std::vector<uint8_t> full_key(const std::vector<uint8_t>& value, int32_t position) const;

  std::vector<uint8_t> index_image() const;
  std::string index_path() const { return dir.path("set.idx"); }
  std::string data_path() const { return dir.path("set.dat"); }
  // check_file_set on the set: one line per problem.
  std::vector<std::string> check();

  int key_length = 0;
  int key_type = 0;
  bool duplicates = false;
  int value_length() const { return duplicates ? key_length - 4 : key_length; }

  ScratchDir dir;
  PosixFileEnv posix;
  FaultyFileEnv env{posix};
  ScriptedConsole console;
  LayerState layer{env, console};

 private:
  KeySegmentDef segment_{};
  IndexDef index_def_{};
  FileSetDef set_def_{};
  std::string base_;
};

}  // namespace racelog::records::testing
