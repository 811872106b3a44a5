#pragma once
// The batch area of the rebuild: a fixed 16000-byte work area that collects
// the keys of up to N records, N = 16000 / (key length + 6) - 1, and sorts
// them before they are added to the index.
//
// Layout for key length k: N record positions (4 bytes each), then N element
// numbers (2 bytes each), then N keys (k bytes each). Element e's position
// and key stay where they were stored; sorting permutes only the element
// numbers, so after sort() element_at(0 .. count - 1) lists the elements in
// key order.

#include <cstdint>
#include <vector>

namespace racelog::records {

struct LayerState;

inline constexpr int kBatchAreaSize = 16000;

class RebuildBatch {
 public:
  // Keys of key_length bytes (1 to 64), ordered by key_type.
  RebuildBatch(std::vector<uint8_t>& area, int key_length, int key_type);

  static int capacity_for(int key_length) { return kBatchAreaSize / (key_length + 6) - 1; }
  int capacity() const { return capacity_; }
  int count() const { return count_; }
  bool full() const { return count_ == capacity_; }
  void clear() { count_ = 0; }

  // Stores the next element (element number count()).
  void add(int32_t position, const uint8_t* key);
  // Sorts the element numbers by key (compare_keys; an unknown key type
  // stops the program with fatal error 210). Equal keys keep no order.
  void sort(LayerState& layer);
  // The same order when no two keys are equal (as in a duplicates index,
  // whose keys end with their record's position): then there is only one
  // order, which a faster general sort finds as well.
  void sort_distinct(LayerState& layer);

  // The element in place i of the element list.
  int element_at(int i) const;
  int32_t position_of(int element) const;
  const uint8_t* key_of(int element) const;

 private:
  void set_element_at(int i, int element);
  void swap_places(int i, int j);
  int compare(LayerState& layer, int place_a, const uint8_t* key_b);
  int compare_places(LayerState& layer, int i, int j);
  void sort_range(LayerState& layer, int lo, int hi);

  std::vector<uint8_t>& area_;
  int key_length_;
  int key_type_;
  int capacity_;
  int count_ = 0;
};

}  // namespace racelog::records
