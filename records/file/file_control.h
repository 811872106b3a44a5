#pragma once
// FileControl: the in-memory slot that stands for one file number.
//
// A file's first slot (its host) holds the OS handle, the name and the
// header that governs the file's ends. Additional index k of an
// index file lives in slot host + k, with header k of the file and OS handle
// -1; its state follows the host's (Open/Parked/Closed together), except
// that a member not yet defined stays Reserved while its host is parked.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "records/file/file_header.h"

namespace racelog::records {

enum class FileState : uint8_t {
  Closed,
  Open,
  Parked,    // OS handle closed by the layer to stay under the open-file limit
  Reserved,  // additional index slot created but not yet defined
};

inline constexpr int kNameFieldSize = 64;  // names of up to 63 characters

struct FileControl {
  FileHeader header;
  char name[kNameFieldSize] = {};
  int32_t current_key_position = 0;  // node position of the current key (index level)
  int16_t file_number = 0;
  uint16_t use_stamp = 0;             // 0 = never stamped, or kept open
  int16_t current_key_state = 0;      // entry number of the current key (index level)
  int16_t serial_segment_offset = 0;  // 1 + record offset of a serial segment, 0 = none
  FileState state = FileState::Closed;
  int os_handle = -1;  // -1 in additional index slots and when not open
  // The update mark is to stay on disk when the file is closed: the file was
  // found damaged, or an update could not be undone (update_mark.h).
  bool mark_kept = false;
  // A header write (the clear of an update mark) is not yet flushed; the
  // close flushes it.
  bool header_unflushed = false;
  // The headers changed while writes were held (FileLevelState::write_behind)
  // and are not yet written; write_held_headers writes them.
  bool headers_pending = false;

  // Whether name fits the name field: at most 63 characters and no NUL.
  static bool name_fits(std::string_view name) {
    return name.size() < kNameFieldSize && name.find('\0') == std::string_view::npos;
  }
  // Stores a name that fits, NUL-padded.
  void set_name(std::string_view fitting_name) {
    std::memset(name, 0, sizeof name);
    std::memcpy(name, fitting_name.data(), fitting_name.size());
  }
  void clear_key_fields() {
    current_key_position = 0;
    current_key_state = 0;
  }

  bool is_member() const { return header.member_number > 0; }
  bool kept_open() const { return (header.file_mode & kModeKeptOpen) != 0; }
  bool read_only() const { return (header.file_mode & kModeReadOnly) != 0; }

  // --- record level ------------------------------------------------------
  // Per-slot fields of the record operations (opened-by-set mark, index
  // list, current record, data file number, key segments) are kept by the
  // record level in its own section of LayerState (record_tables.h).
};

}  // namespace racelog::records
