#include "records/file/file_parking.h"

#include <algorithm>

#include "records/file/file_env.h"
#include "records/file/file_open.h"

namespace racelog::records {

namespace {

// Called when the counter has wrapped to 0. Lowers every stamp by the
// smallest one less 1, keeping their order; when that frees nothing (a host
// still holds stamp 1), renumbers the stamps by rank instead.
void renormalise_stamps(FileLevelState& layer) {
  uint16_t smallest = 0;
  for (const FileControl& s : layer.slots)
    if (s.use_stamp != 0 && (smallest == 0 || s.use_stamp < smallest)) smallest = s.use_stamp;
  if (smallest == 0) return;  // counter simply starts again
  uint16_t largest = 0;
  for (FileControl& s : layer.slots) {
    if (s.use_stamp == 0) continue;
    s.use_stamp = static_cast<uint16_t>(s.use_stamp - (smallest - 1));
    largest = std::max(largest, s.use_stamp);
  }
  if (largest == 0xFFFF) {
    // Renumber by rank without scratch memory: take the stamps in ascending
    // order. Stamps are distinct and the r-th smallest is at least r, so a
    // slot already given rank r never passes the threshold again.
    uint16_t rank = 0;
    uint16_t threshold = 0;
    for (;;) {
      FileControl* next = nullptr;
      for (FileControl& s : layer.slots)
        if (s.use_stamp > threshold && (next == nullptr || s.use_stamp < next->use_stamp)) next = &s;
      if (next == nullptr) break;
      threshold = next->use_stamp;
      next->use_stamp = ++rank;
    }
    largest = rank;
  }
  layer.use_counter = largest;
}

}  // namespace

void stamp_file(FileLevelState& layer, FileControl& host) {
  if (host.kept_open()) return;
  if (++layer.use_counter == 0) {
    renormalise_stamps(layer);
    ++layer.use_counter;
  }
  host.use_stamp = layer.use_counter;
}

bool park_one_file(FileLevelState& layer) {
  FileControl* victim = nullptr;
  for (FileControl& s : layer.slots) {
    if (s.state != FileState::Open || s.is_member() || s.kept_open() || s.use_stamp == 0 || s.os_handle < 0)
      continue;
    if (victim == nullptr || s.use_stamp < victim->use_stamp) victim = &s;
  }
  if (victim == nullptr) return false;
  const int first = victim->file_number;
  const int last = first + std::max<int>(0, victim->header.additional_indexes);
  // Parking is not a close: the update mark and the headers stay as they are
  // on disk, so that a file in the middle of a rebuild keeps its mark. What
  // an operation holds of the file is written first.
  if (victim->header.file_type != 0 && !layer.release_index_file(first, last, true).ok()) return false;
  if (!write_held_headers(layer, *victim).ok()) return false;
  layer.noted(layer.env.close(victim->os_handle));
  victim->os_handle = -1;
  --layer.open_file_count;
  // A member not yet defined stays Reserved, ready for create_member_index.
  for (int n = first; n <= last && n < static_cast<int>(layer.slots.size()); ++n)
    if (layer.slots[static_cast<size_t>(n)].state == FileState::Open)
      layer.slots[static_cast<size_t>(n)].state = FileState::Parked;
  return true;
}

SystemAnswer open_os_file(FileLevelState& layer, const char* name, bool counts_against_limit) {
  if (counts_against_limit && layer.open_file_count >= kOpenFileLimit) park_one_file(layer);
  SystemAnswer opened = layer.noted(layer.env.open_existing(name));
  if (opened.failed() && park_one_file(layer)) opened = layer.noted(layer.env.open_existing(name));
  if (!opened.failed() && counts_against_limit) ++layer.open_file_count;
  return opened;
}

SystemAnswer create_os_file(FileLevelState& layer, const char* name, bool counts_against_limit) {
  if (counts_against_limit && layer.open_file_count >= kOpenFileLimit) park_one_file(layer);
  SystemAnswer created = layer.noted(layer.env.create_exclusive(name));
  if (created.value == -1 && park_one_file(layer)) created = layer.noted(layer.env.create_exclusive(name));
  if (!created.failed() && counts_against_limit) ++layer.open_file_count;
  return created;
}

void close_os_file(FileLevelState& layer, FileControl& slot, bool counts_against_limit) {
  layer.noted(layer.env.close(slot.os_handle));
  if (counts_against_limit) --layer.open_file_count;
  slot.os_handle = -1;
  slot.state = FileState::Closed;
  slot.use_stamp = 0;
}

}  // namespace racelog::records
