#pragma once
// The data file's part of the check: its header, one read of its record
// slots in order (each active record handed on, for the key cross-check),
// the entry count against the active records, and the free-record chain.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/check/check_problems.h"
#include "records/check/file_image.h"
#include "records/file/file_header.h"
#include "records/record/file_set_def.h"

namespace racelog::records {

// Where a data file's record slots lie, as its header gives them.
struct DataLayout {
  bool walked = false;  // the slots can be walked
  FileHeader header;
  int32_t first = 0;
  int record_length = 0;
  int64_t slots = 0;  // slots up to the logical end whose start lies in the file
};

class DataFileCheck {
 public:
  // Up to most_links links of free slots are held for the chain's walk;
  // past them it reads the file again.
  DataFileCheck(const PositionedFile& file, const std::string& where, size_t most_links)
      : file_(file), where_(where), most_links_(most_links) {}

  // The header against the definition; the layout (walked false when the
  // slots cannot be walked). Its problems go to header_problems.
  const DataLayout& check_header(const FileSetDef& def);
  // Reads the slots once, in order: each active record (record_length
  // bytes at its position) goes to on_record, in ascending order. Then the
  // entry count and the free-record chain are checked. Problems go to
  // slot_problems and chain_problems.
  using RecordSink = std::function<void(int32_t position, const uint8_t* record)>;
  void walk_slots(const RecordSink& on_record);

  Problems header_problems, slot_problems, chain_problems;

 private:
  // What a free-record link at position leads to.
  struct Link {
    bool marked = false;  // the slot carries the delete mark
    bool whole = false;   // the mark and the next link lie in the file
    int32_t next = 0;
  };
  Link link_at(int32_t position) const;
  void check_free_chain(int64_t marked);

  const PositionedFile& file_;
  const std::string& where_;
  size_t most_links_;
  DataLayout layout_;
  // The links of the marked slots, by position, as the walk met them;
  // empty with links_read_ when there were too many to hold.
  std::vector<std::pair<int32_t, int32_t>> links_;
  bool links_read_ = false;
  int32_t cut_short_ = 0;  // a marked slot whose link is cut short by the end of the file (0: none)
};

}  // namespace racelog::records
