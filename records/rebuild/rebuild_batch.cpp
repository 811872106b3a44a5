#include "records/rebuild/rebuild_batch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "records/index/key_compare.h"
#include "records/record/layer_state.h"

namespace racelog::records {

namespace {
// Offsets of the three arrays of the batch area.
int positions_offset() { return 0; }
int elements_offset(int capacity) { return 4 * capacity; }
int keys_offset(int capacity) { return 6 * capacity; }
}  // namespace

RebuildBatch::RebuildBatch(std::vector<uint8_t>& area, int key_length, int key_type)
    : area_(area), key_length_(key_length), key_type_(key_type), capacity_(capacity_for(key_length)) {}

void RebuildBatch::add(int32_t position, const uint8_t* key) {
  const int e = count_++;
  std::memcpy(&area_[static_cast<size_t>(positions_offset() + 4 * e)], &position, 4);
  set_element_at(e, e);
  std::memcpy(&area_[static_cast<size_t>(keys_offset(capacity_) + key_length_ * e)], key,
              static_cast<size_t>(key_length_));
}

int RebuildBatch::element_at(int i) const {
  uint16_t e;
  std::memcpy(&e, &area_[static_cast<size_t>(elements_offset(capacity_) + 2 * i)], 2);
  return e;
}

void RebuildBatch::set_element_at(int i, int element) {
  const auto e = static_cast<uint16_t>(element);
  std::memcpy(&area_[static_cast<size_t>(elements_offset(capacity_) + 2 * i)], &e, 2);
}

int32_t RebuildBatch::position_of(int element) const {
  int32_t p;
  std::memcpy(&p, &area_[static_cast<size_t>(positions_offset() + 4 * element)], 4);
  return p;
}

const uint8_t* RebuildBatch::key_of(int element) const {
  return &area_[static_cast<size_t>(keys_offset(capacity_) + key_length_ * element)];
}

void RebuildBatch::swap_places(int i, int j) {
  const int a = element_at(i);
  set_element_at(i, element_at(j));
  set_element_at(j, a);
}

int RebuildBatch::compare(LayerState& layer, int place_a, const uint8_t* key_b) {
  return compare_keys(layer, key_of(element_at(place_a)), key_b, key_length_, key_type_);
}

int RebuildBatch::compare_places(LayerState& layer, int i, int j) {
  return compare(layer, i, key_of(element_at(j)));
}

void RebuildBatch::sort(LayerState& layer) {
  if (count_ > 1) sort_range(layer, 0, count_ - 1);
}

void RebuildBatch::sort_distinct(LayerState& layer) {
  const auto n = static_cast<size_t>(count_);
  if ((key_type_ & ~(0x10 | 4 | 8)) == 0) {
    // Keys ordered byte by byte: a radix sort of the element numbers, one
    // stable pass per key byte from the last to the first (a pass in which
    // every key has the same byte is skipped). The batch's keys are few and
    // short, so each pass is a count and a scatter over a small array.
    std::vector<uint16_t> order(n);
    std::vector<uint16_t> moved(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint16_t>(element_at(static_cast<int>(i)));
    const uint8_t* keys = key_of(0);
    const auto length = static_cast<size_t>(key_length_);
    for (size_t byte = length; byte-- > 0;) {
      size_t count[257] = {};
      for (size_t i = 0; i < n; ++i) ++count[keys[order[i] * length + byte] + 1];
      if (std::find(count + 1, count + 257, n) != count + 257) continue;
      for (int d = 1; d < 257; ++d) count[d] += count[d - 1];
      for (size_t i = 0; i < n; ++i) moved[count[keys[order[i] * length + byte]]++] = order[i];
      order.swap(moved);
    }
    for (size_t i = 0; i < n; ++i) set_element_at(static_cast<int>(i), order[i]);
    return;
  }
  std::vector<uint16_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint16_t>(element_at(static_cast<int>(i)));
  std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
    return compare_keys(layer, key_of(a), key_of(b), key_length_, key_type_) < 0;
  });
  for (size_t i = 0; i < n; ++i) set_element_at(static_cast<int>(i), order[i]);
}

// A partition sort whose scans also bubble: the left scan carries the
// largest key of the left part to its right end and the right scan the
// smallest key of the right part to its left end, so both places are final;
// a part whose scan exchanged nothing is already in order and is left alone.
void RebuildBatch::sort_range(LayerState& layer, int lo, int hi) {
  if (lo >= hi) return;
  // The pivot's key bytes stay in place while element numbers move.
  const uint8_t* pivot = key_of(element_at(lo + (hi - lo) / 2));
  int i = lo;
  int j = hi;
  bool left_exchanged = false;
  bool right_exchanged = false;
  for (;;) {
    while (compare(layer, i, pivot) < 0 && i != j) {
      if (i > lo && compare_places(layer, i - 1, i) > 0) {
        swap_places(i - 1, i);
        left_exchanged = true;
      }
      ++i;
    }
    while (compare(layer, j, pivot) >= 0 && i != j) {
      if (j < hi && compare_places(layer, j, j + 1) > 0) {
        swap_places(j, j + 1);
        right_exchanged = true;
      }
      --j;
    }
    if (i == j) break;
    swap_places(i, j);
  }
  if (j < hi && compare_places(layer, j, j + 1) > 0) {
    swap_places(j, j + 1);
    right_exchanged = true;
  }
  const int left = i - lo;
  if (left > 2 && left_exchanged) {
    if (left == 3) {
      if (compare_places(layer, lo, lo + 1) > 0) swap_places(lo, lo + 1);
    } else {
      sort_range(layer, lo, i - 2);
    }
  }
  const int right = hi - j + 1;
  if (right > 2 && right_exchanged) {
    if (right == 3) {
      if (compare_places(layer, j + 1, j + 2) > 0) swap_places(j + 1, j + 2);
    } else {
      sort_range(layer, j + 1, hi);
    }
  }
}

}  // namespace racelog::records
