#pragma once
// Memory taken from the system in large pieces, zero-filled, and given back
// to it the moment a piece is released (the heap would keep freed pieces of
// this size for later), so that a step which frees one lowers the resident
// memory at once. The bulk load holds its nodes in such pieces, and the
// rebuild the keys of its data walk, handing each piece of keys on to the
// load's nodes once its keys are in a batch (MemoryPool).
//
// Invariant: data() is null exactly when size() is 0; a piece asked for huge
// pages starts on a 2 MiB boundary.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace racelog::records {

class MappedMemory {
 public:
  MappedMemory() = default;
  ~MappedMemory() { release(); }
  MappedMemory(MappedMemory&& other) noexcept : data_(other.data_), size_(other.size_), huge_(other.huge_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  MappedMemory& operator=(MappedMemory&& other) noexcept;
  MappedMemory(const MappedMemory&) = delete;
  MappedMemory& operator=(const MappedMemory&) = delete;

  // A zero-filled piece of at least bytes (rounded up to whole pages);
  // empty when the system has no memory for it. With huge_pages the piece
  // is aligned for them and the system is asked to back it with them: a
  // tree far larger than the processor's caches then costs one address
  // translation miss per 2 MiB instead of one per 4 KiB.
  static MappedMemory take(size_t bytes, bool huge_pages);

  uint8_t* data() const { return data_; }
  bool huge_pages() const { return huge_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void release();

 private:
  MappedMemory(uint8_t* data, size_t size, bool huge) : data_(data), size_(size), huge_(huge) {}
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool huge_ = false;
};

// Pieces that one user is done with, kept for another instead of going back
// to the system: the rebuild's kept keys, once loaded, become the bulk
// load's nodes. Taking a piece from the system costs far more than zeroing
// one (the system finds, maps and zeroes its pages at the first touch), so
// a piece taken from here is zeroed in place.
class MemoryPool {
 public:
  void give(MappedMemory piece) {
    if (piece) pieces_.push_back(std::move(piece));
  }
  // A zero-filled piece of exactly bytes (rounded as take rounds them) and
  // of that kind: a kept one when there is, else one from the system.
  MappedMemory take(size_t bytes, bool huge_pages);
  void clear() { pieces_.clear(); }
  size_t size() const { return pieces_.size(); }

 private:
  std::vector<MappedMemory> pieces_;
};

}  // namespace racelog::records
