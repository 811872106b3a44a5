/*
 * Creates index files and defines their additional indexes, working on the slot table of the file
 * level. Creation takes one slot for the host and the slots right after it for the additional
 * indexes, which stay Reserved until each is defined by its own later call. All indexes share the
 * host's file, so a member slot has no handle of its own and its header goes to disk through the
 * host's slot. The public functions wrap the two workers, pass their outcome through reported, and
 * come in a Status form and an int form that returns its code.
 */
#include "records/index/index_file.h"

#include <cstring>

#include "records/file/file_env.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/file/file_parking.h"
#include "records/file/file_slot.h"
#include "records/file/file_transfer.h"
#include "records/file/index_capacity.h"

namespace racelog::records {

namespace fe = file_error;

namespace {

// The slots of a new index file's additional indexes: Reserved, their
// headers zero until create_member_index defines them.
void reserve_member_slots(FileLevelState& layer, const FileControl& host) {
  // Index k lives in slot host + k, so host 5 with three additional indexes reserves slots 6, 7
  // and 8. With none the loop does nothing.
  for (int k = 1; k <= host.header.additional_indexes; ++k) {
    FileControl& member = layer.slots[static_cast<size_t>(host.file_number + k)];
    member.header = FileHeader{};
    member.file_number = static_cast<int16_t>(host.file_number + k);
    member.os_handle = -1;
    member.use_stamp = 0;
    std::memcpy(member.name, host.name, sizeof member.name);
    member.state = FileState::Reserved;
  }
}

// Arguments and slots are checked, and the header is built in a local, before the file is created,
// so a refusal up to then leaves both the disk and the slots as they were.
Status make_index_file(FileLevelState& layer, int file_number, std::string_view name, int key_length,
                       int key_type, int duplicates, int additional_indexes, uint16_t extension_size,
                       int mode) {
  if (!layer.initialised) return Failure{fe::kNotInitialised};
  if (additional_indexes < 0 || additional_indexes > 31) return Failure{fe::kBadMember};
  const int slot_count = static_cast<int>(layer.slots.size());
  // The last slot needed must exist too: file 5 with 3 additional indexes needs slot 8, hence a
  // table of at least 9.
  if (file_number < 0 || file_number + additional_indexes >= slot_count) return Failure{fe::kBadFileNumber};
  for (int k = 0; k <= additional_indexes; ++k)
    if (layer.slots[static_cast<size_t>(file_number + k)].state != FileState::Closed)
      return Failure{fe::kInUse};

  FileHeader h;
  h.key_length = static_cast<int16_t>(key_length);
  h.key_type = static_cast<uint8_t>(key_type);
  h.duplicates = static_cast<uint8_t>(duplicates);
  // The narrowing cast above may already have changed a longer length, but h is local and is
  // dropped here before anything reads it.
  if (key_length > 0x7FFF) return Failure{fe::kKeyTooLong};
  if (int rc = set_index_capacities(h, layer.node_size)) return Failure{rc};
  if (!FileControl::name_fits(name)) return Failure{fe::kNameTooLong};

  FileControl& slot = layer.slots[static_cast<size_t>(file_number)];
  // These two bits are dropped before the mode is used or stored in the header, so a new file is
  // not recorded as read-only.
  mode &= ~(kModeNoEffect | kModeReadOnly);
  const bool counted = (mode & kModeKeptOpen) == 0;
  if (Status created =
          create_slot_file(layer, file_number, name, counted, fe::kIndexExists, fe::kCannotCreateIndex);
      !created.ok())
    return created;

  // The header area has room for the host and each additional index, so defining one later need
  // not move any node.
  const int32_t area = header_area_size(layer.node_size, additional_indexes);
  h.version = kFormatVersion;
  h.extension_size = extension_size;
  h.file_mode = static_cast<int16_t>(mode);
  h.file_type = kIndexFile;
  h.additional_indexes = static_cast<int16_t>(additional_indexes);
  // Both ends are offsets of a last byte, not sizes: an area of 1024 bytes gives 1023.
  h.logical_end = area - 1;
  h.physical_end = area - 1;
  slot.header = h;
  slot.state = FileState::Open;
  reserve_member_slots(layer, slot);

  Status made = fill_at(layer, slot, 0, area, 0);
  if (made.ok()) made = write_headers(layer, slot);
  if (!made.ok()) {
    // Undoes the creation: the file is closed before its name is removed, then the reserved slots
    // are released. The caller gets the write's failure, not the result of the removal.
    close_os_file(layer, slot, counted);
    layer.noted(layer.env.remove(slot.name));
    close_slots(layer, file_number + 1, file_number + additional_indexes);
    return made.failure();
  }
  slot.clear_key_fields();
  slot.serial_segment_offset = 0;
  stamp_file(layer, slot);
  return {};
}

Status define_member_index(FileLevelState& layer, int host, int key_length, int key_type, int duplicates,
                           int k) {
  const Result<FileControl*> found = activate_slot(layer, host);
  if (!found.ok()) return found.failure();
  FileControl* slot = found.value();
  FileHeader& hh = slot->header;
  if (hh.file_type != kIndexFile) return Failure{fe::kWrongFileType};
  // Only the first slot of a file can be the host, and k counts from 1, since host + 0 is the host
  // itself.
  if (slot->is_member() || k < 1 || k > hh.additional_indexes) return Failure{fe::kBadMember};
  FileControl& member = layer.slots[static_cast<size_t>(host + k)];
  if (member.state != FileState::Reserved) return Failure{fe::kInUse};

  FileHeader m;
  m.key_length = static_cast<int16_t>(key_length);
  m.key_type = static_cast<uint8_t>(key_type);
  m.duplicates = static_cast<uint8_t>(duplicates);
  if (key_length > 0x7FFF) return Failure{fe::kKeyTooLong};
  // Capacities follow the node size stored in the host's header, not the layer's current setting,
  // because the member's nodes share that file.
  if (int rc = set_index_capacities(m, hh.node_size)) return Failure{rc};
  m.version = kFormatVersion;
  m.record_length = 0;
  m.extension_size = 0xFFFF;
  m.file_mode = -1;
  m.file_type = kIndexFile;
  m.logical_end = -1;  // the file's space is accounted in the first header
  m.physical_end = -1;
  m.additional_indexes = -1;
  m.member_number = static_cast<int16_t>(k);

  member.header = m;
  member.os_handle = -1;
  member.file_number = static_cast<int16_t>(host + k);
  member.state = FileState::Open;
  // The member's slot is filled in before this write, which is given only the host. If it fails,
  // the slot returns to Reserved with a zero header, so the same k can be defined again.
  if (Status written = write_headers(layer, *slot); !written.ok()) {
    member.state = FileState::Reserved;
    member.header = FileHeader{};
    return written.failure();
  }
  member.clear_key_fields();
  return {};
}

}  // namespace

int create_index_file(FileLevelState& layer, int file_number, std::string_view name, int key_length,
                      int key_type, int duplicates, int additional_indexes, uint16_t extension_size,
                      int mode) {
  return create_index_file_reported(layer, file_number, name, key_length, key_type, duplicates,
                                    additional_indexes, extension_size, mode)
      .code();
}

Status create_index_file_reported(FileLevelState& layer, int file_number, std::string_view name,
                                  int key_length, int key_type, int duplicates, int additional_indexes,
                                  uint16_t extension_size, int mode) {
  return reported(layer, make_index_file(layer, file_number, name, key_length, key_type, duplicates,
                                         additional_indexes, extension_size, mode));
}

int create_member_index(FileLevelState& layer, int host, int key_length, int key_type, int duplicates,
                        int k) {
  return create_member_index_reported(layer, host, key_length, key_type, duplicates, k).code();
}

Status create_member_index_reported(FileLevelState& layer, int host, int key_length, int key_type,
                                    int duplicates, int k) {
  return reported(layer, define_member_index(layer, host, key_length, key_type, duplicates, k));
}

}  // namespace racelog::records
