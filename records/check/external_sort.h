#pragma once
// Fixed-size items put in order of a 32-bit position (items of one position
// in the order they were added), held in memory up to a budget and past it
// in sorted runs of a scratch file, merged as they are taken. What the
// checker matches index keys to records with, in bounded memory at any
// size of the set.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/base/mapped_memory.h"
#include "records/file/file_env.h"

namespace racelog::records {

// An unnamed scratch file in $TMPDIR (or /tmp): created, then its name
// removed at once, so that it goes when it is closed or the program ends.
class ScratchFile {
 public:
  explicit ScratchFile(FileEnv& env) : env_(env) {}
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // False (with *reason) when it cannot be made or written.
  bool append(const uint8_t* bytes, size_t n, std::string& reason);
  // Reads up to n bytes at offset; the count read, or -1.
  long read(int64_t offset, uint8_t* out, size_t n) const;
  int64_t size() const { return size_; }
  // Where scratch files are made.
  static std::string folder();

 private:
  bool make(std::string& reason);

  FileEnv& env_;
  int handle_ = -1;
  int64_t size_ = 0;
};

class PositionSorter {
 public:
  // Items of item_size bytes (the position first, as add gives it), using
  // about memory_budget bytes.
  PositionSorter(FileEnv& env, size_t item_size, size_t memory_budget);
  ~PositionSorter();
  PositionSorter(const PositionSorter&) = delete;
  PositionSorter& operator=(const PositionSorter&) = delete;

  // Room for this many items to come (at most what the budget holds).
  void expect(size_t items);
  // Adds the item at position with the item_size - 4 bytes of rest.
  void add(int32_t position, const uint8_t* rest);
  // Ends the adding. False when the scratch file failed (failure() says
  // why); the items can then not be taken.
  bool finish();
  // The next item in order (item_size bytes, the position first as
  // little-endian i32), or nullptr after the last. Valid until the next call.
  const uint8_t* next();
  const std::string& failure() const { return failure_; }

  static int32_t position_of(const uint8_t* item);

 private:
  struct Run {
    int64_t offset;
    int64_t items;
  };
  class Merge;

  void make_room(size_t items);
  void sort_held();
  void spill_held();
  bool merge_runs(size_t first, size_t count);
  uint64_t* order() const { return reinterpret_cast<uint64_t*>(order_.data()); }

  FileEnv& env_;
  size_t item_size_;
  size_t most_held_;  // items held in memory before they go to a run
  // The held items, their order and the sort's second buffer for it, in
  // pieces taken from the system whole (with huge pages when large): a
  // first touch of their memory costs far less than of a heap's growing
  // vectors. The held items' piece is the merge's read buffers later.
  MappedMemory held_;
  MappedMemory order_;  // (biased position << 32 | index) of the held items
  MappedMemory spare_;
  size_t room_ = 0;   // items the pieces hold
  size_t count_ = 0;  // items held
  size_t taken_ = 0;  // of the held items, when no run was made
  std::unique_ptr<ScratchFile> scratch_;
  std::vector<Run> runs_;
  std::unique_ptr<Merge> merge_;
  std::string failure_;
  bool finished_ = false;
};

}  // namespace racelog::records
