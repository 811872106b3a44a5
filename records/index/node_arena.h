#pragma once
// The nodes that a bulk load makes, numbered in the order they are made:
// node_size bytes each, zero-filled when made, in pieces of system memory
// (mapped_memory.h) of a power-of-two count of nodes, so that node k is
// found by arithmetic with one look into the short list of pieces, never
// moves, and costs no more memory than its bytes in the index file.
//
// Invariant: nodes 0 .. size() - 1 lie in pieces_[k >> shift_] at
// (k & mask) * node_size; every piece but the last is full.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/base/mapped_memory.h"

namespace racelog::records {

class NodeArena {
 public:
  // Pieces come from pool when it holds some (may be null).
  NodeArena(size_t node_size, MemoryPool* pool) : node_size_(node_size), pool_(pool) {
    // About 2 MiB a piece: whole huge pages, and few pieces.
    while ((size_t{1} << (shift_ + 1)) * node_size <= (size_t{2} << 20)) ++shift_;
  }

  // Makes node size(), zero-filled; null when there is no memory for it.
  uint8_t* append() {
    if ((count_ >> shift_) == pieces_.size()) {
      const size_t bytes = (size_t{1} << shift_) * node_size_;
      MappedMemory piece = pool_ != nullptr ? pool_->take(bytes, true) : MappedMemory::take(bytes, true);
      if (!piece) return nullptr;
      pieces_.push_back(std::move(piece));
    }
    return at(count_++);
  }

  uint8_t* at(size_t k) const {
    return pieces_[k >> shift_].data() + (k & ((size_t{1} << shift_) - 1)) * node_size_;
  }
  size_t size() const { return count_; }
  size_t node_size() const { return node_size_; }

  // The nodes from k on that lie together in memory (up to the end of k's
  // piece or the last node): one write's worth.
  std::span<const uint8_t> run_from(size_t k) const {
    const size_t piece_end = ((k >> shift_) + 1) << shift_;
    const size_t end = piece_end < count_ ? piece_end : count_;
    return {at(k), (end - k) * node_size_};
  }

 private:
  size_t node_size_;
  MemoryPool* pool_;
  int shift_ = 0;  // log2 of the nodes a piece holds
  size_t count_ = 0;
  std::vector<MappedMemory> pieces_;
};

}  // namespace racelog::records
