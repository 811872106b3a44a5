#pragma once
// Memory taken from the system in large pieces, zero-filled, and given back
// to it the moment a piece is released (the heap would keep freed pieces of
// this size for later), so that a step which frees one lowers the resident
// memory at once. The bulk load holds its nodes in such pieces, and the
// rebuild the keys of its data walk, giving back each piece of keys once its
// keys are loaded.
//
// Invariant: data() is null exactly when size() is 0; a piece asked for huge
// pages starts on a 2 MiB boundary.

#include <cstddef>
#include <cstdint>

namespace racelog::records {

class MappedMemory {
 public:
  MappedMemory() = default;
  ~MappedMemory() { release(); }
  MappedMemory(MappedMemory&& other) noexcept : data_(other.data_), size_(other.size_) {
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
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  void release();

 private:
  MappedMemory(uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace racelog::records
