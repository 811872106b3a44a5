/*
 * Drives a one-index file set through the record layer, so that index tests can add and remove
 * keys together with the records they point to. create_set has to come before the other
 * operations, because it fixes the key shape and fills the definitions they work from. add and
 * remove then keep the data file and the index in step, which is what check looks at.
 */
#include "records/support/index_fixture.h"

#include <cstring>

#include "records/check/file_set_check.h"
#include "records/file/data_file.h"
#include "records/file/file_level.h"
#include "records/file/file_open.h"
#include "records/index/index_file.h"
#include "records/index/index_insert.h"
#include "records/index/index_remove.h"
#include "records/index/key_build.h"
#include "records/index/node_cache.h"

namespace racelog::records::testing {

IndexFixture::IndexFixture(int buffers, int node_sectors) {
  init_file_level(layer, buffers, 9, node_sectors);
  init_node_cache(layer, buffers, node_sectors * 128);
}

IndexFixture::~IndexFixture() {
  for (int f : {kDataFile, kIndex}) {
    // A test may end before create_set ran or after it failed, so a slot may be absent or already
    // closed.
    if (f < static_cast<int>(layer.slots.size()) && layer.slots[f].state != FileState::Closed)
      close_file(layer, f);
  }
  // The node cache outlives the closing of the files, and the two levels go in the reverse order
  // of their setup.
  release_node_cache(layer);
  release_file_level(layer);
}

int IndexFixture::create_set(int kl, int kt, bool dups, uint16_t extension) {
  // value_length() reads key_length and duplicates, so both are set before the definitions are
  // built. With kl 12 and duplicates the value is 8 bytes and the record 9.
  key_length = kl;
  key_type = kt;
  duplicates = dups;
  // A member, not a local, so that the c_str() pointer handed to set_def_ stays good after this
  // call.
  base_ = dir.path("set");
  segment_ = {1, static_cast<int16_t>(value_length()), 0};
  index_def_ = {static_cast<int16_t>(kl),
                static_cast<int16_t>(kt),
                static_cast<int16_t>(dups ? 1 : 0),
                0,
                0,
                1,
                &segment_,
                "test_idx"};
  set_def_ = {base_.c_str(), kDataFile, static_cast<uint16_t>(1 + value_length()),
              extension,     0,         1,
              extension,     0,         &index_def_,
              {"a", "b"},    0};
  if (const int rc = create_data_file(layer, kDataFile, data_path(), set_def_.record_length, extension, 0))
    return rc;
  return create_index_file(layer, kIndex, index_path(), kl, kt, dups ? 1 : 0, 0, extension, 0);
}

int IndexFixture::reopen(int index_mode) {
  if (const int rc = close_file(layer, kIndex)) return rc;
  if (const int rc = close_file(layer, kDataFile)) return rc;
  if (const int rc = open_file(layer, kDataFile, data_path(), 0)) return rc;
  return open_file(layer, kIndex, index_path(), index_mode);
}

std::vector<uint8_t> IndexFixture::full_key(const std::vector<uint8_t>& value, int32_t position) const {
  std::vector<uint8_t> key(value);
  if (duplicates) {
    key.resize(static_cast<size_t>(key_length));
    // With a key length of 12 the suffix fills bytes 8 to 11, right behind the value.
    put_position_suffix(key.data() + value_length(), position);
  }
  return key;
}

int IndexFixture::add(const std::vector<uint8_t>& value, int split_mode, int32_t& position) {
  position = allocate_record(layer, kDataFile);
  if (position == 0) return layer.file_error_code;
  std::vector<uint8_t> record(set_def_.record_length, 0);
  // The value may be at most value_length() bytes long, which is all the room behind byte 0.
  std::memcpy(record.data() + 1, value.data(), value.size());
  if (const int rc = write_record_at(layer, kDataFile, position, record.data())) return rc;
  // The suffix passed is junk on purpose: ADDKEY puts the position there.
  std::vector<uint8_t> key(value);
  key.resize(static_cast<size_t>(key_length), 0xEE);
  const int rc = ADDKEY(layer, kIndex, key.data(), position, split_mode);
  // Without its key the record would put the files out of step, so the slot is given back;
  // position still holds its number.
  if (rc != 0) release_record(layer, kDataFile, position);
  return rc;
}

int IndexFixture::remove(const std::vector<uint8_t>& value, int32_t position) {
  std::vector<uint8_t> key(value);
  key.resize(static_cast<size_t>(key_length), 0xEE);
  const int rc = remove_key(layer, kIndex, key.data(), position);
  // The record is freed only once its key is gone, so a refused removal does not release it.
  if (rc == 0) release_record(layer, kDataFile, position);
  return rc;
}

std::vector<uint8_t> IndexFixture::index_image() const { return file_bytes(index_path()); }

// Goes through posix and not env, so armed faults do not reach the checker and its calls are not
// counted.
std::vector<std::string> IndexFixture::check() { return check_file_set(posix, set_def_, ""); }

}  // namespace racelog::records::testing
