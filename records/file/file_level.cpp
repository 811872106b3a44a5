#include "records/file/file_level.h"

#include <new>

#include "records/file/file_env.h"
#include "records/file/file_errors.h"

namespace racelog::records {

namespace {
// A node size must fit the u16 node size field of the header.
constexpr int kMaxNodeSectors = 0xFFFF / 128;
}  // namespace

namespace {

int set_up(FileLevelState& layer, int buffers, int slot_count, int node_sectors) {
  if (buffers < 3 || node_sectors < 1 || node_sectors > kMaxNodeSectors || slot_count < 0)
    return Failure{file_error::kBadInitArguments};
  if (layer.initialised) return Failure{file_error::kAlreadyInitialised};
  try {
    layer.slots.assign(static_cast<size_t>(slot_count), FileControl{});
  } catch (const std::bad_alloc&) {
    layer.slots.clear();
    return Failure{file_error::kNoMemory};
  }
  for (int i = 0; i < slot_count; ++i)
    layer.slots[static_cast<size_t>(i)].file_number = static_cast<int16_t>(i);
  layer.node_size = node_sectors * 128;
  layer.use_counter = 0;
  layer.open_file_count = 0;
  layer.last_serial_number = 0;
  layer.initialised = true;
  return 0;
}

}  // namespace

int init_file_level(FileLevelState& layer, int buffers, int slot_count, int node_sectors) {
  return report(layer, set_up(layer, buffers, slot_count, node_sectors));
}

void release_file_level(FileLevelState& layer) {
  // Handles of files nobody closed would otherwise leak; nothing is written,
  // since every change is already on disk.
  for (FileControl& slot : layer.slots) {
    if (slot.os_handle >= 0 && !slot.is_member() && slot.state == FileState::Open)
      layer.noted(layer.env.close(slot.os_handle));
    slot.os_handle = -1;
  }
  layer.slots.clear();
  layer.slots.shrink_to_fit();
  layer.node_size = 0;
  layer.use_counter = 0;
  layer.open_file_count = 0;
  layer.initialised = false;
}

}  // namespace racelog::records
