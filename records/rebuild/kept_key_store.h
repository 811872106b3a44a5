#pragma once
// The keys of one index as the rebuild's data walk builds them, in file
// order, kept so that the index's load need not read the data file again.
// Each entry is the record position (4 bytes) and the key (key length
// bytes); they are held in pieces of system memory (mapped_memory.h) of the
// size and kind of the bulk load's pieces of nodes, and the load hands each
// piece on to its nodes as soon as its keys have gone into a batch, so that
// the kept keys shrink as the tree they feed grows, in the same memory.
//
// Invariant: entries 0 .. count() - 1 lie in pieces_ in order, each piece
// but the last full; pieces before first_piece_ have been given back.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "records/base/mapped_memory.h"

namespace racelog::records {

class KeptKeyStore {
 public:
  KeptKeyStore() = default;
  explicit KeptKeyStore(int key_length)
      : key_length_(static_cast<size_t>(key_length)),
        entry_size_(4 + key_length_),
        per_piece_(kPieceBytes / entry_size_) {}

  size_t count() const { return count_; }
  // Bytes of memory the keys hold now.
  size_t bytes() const { return (pieces_.size() - first_piece_) * kPieceBytes; }

  // False when there is no memory for another piece.
  bool push(int32_t position, const uint8_t* key) {
    if (count_ == pieces_.size() * per_piece_) {
      MappedMemory piece = MappedMemory::take(kPieceBytes, true);
      if (!piece) return false;
      pieces_.push_back(std::move(piece));
    }
    uint8_t* at = entry(count_++);
    std::memcpy(at, &position, 4);
    std::memcpy(at + 4, key, key_length_);
    return true;
  }

  // Calls take(position, key) for every key in order, handing each piece to
  // pool once its keys are taken; stops at the first nonzero result of take
  // and returns it. The keys are gone afterwards either way.
  template <typename Take>
  int drain(Take take, MemoryPool& pool) {
    int rc = 0;
    for (size_t i = 0; i < count_ && rc == 0; ++i) {
      const uint8_t* at = entry(i);
      int32_t position;
      std::memcpy(&position, at, 4);
      rc = take(position, at + 4);
      if ((i + 1) % per_piece_ == 0) pool.give(std::move(pieces_[first_piece_++]));
    }
    clear();
    return rc;
  }

  void clear() {
    pieces_.clear();
    first_piece_ = 0;
    count_ = 0;
  }

 private:
  static constexpr size_t kPieceBytes = size_t{2} << 20;  // a node piece of 512-byte nodes
  uint8_t* entry(size_t i) { return pieces_[i / per_piece_].data() + (i % per_piece_) * entry_size_; }

  size_t key_length_ = 0;
  size_t entry_size_ = 4;
  size_t per_piece_ = 1;
  size_t count_ = 0;
  size_t first_piece_ = 0;
  std::vector<MappedMemory> pieces_;
};

}  // namespace racelog::records
