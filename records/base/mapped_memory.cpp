/*
 * Maps private anonymous memory straight from the system and unmaps it on release, with moves
 * passing on the single ownership of a piece. MemoryPool::take looks for a kept piece of the same
 * rounded size and kind first, and turns to the system when none matches. Both take methods have
 * to round alike, or kept pieces would be missed.
 */
#include "records/base/mapped_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace racelog::records {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;

// With 4096-byte pages, 5000 becomes 9095 / 4096 * 4096 = 8192; an exact multiple stays as it is.
size_t round_up(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }
}  // namespace

MappedMemory& MappedMemory::operator=(MappedMemory&& other) noexcept {
  if (this != &other) {
    // The piece held so far goes first, since overwriting data_ would lose its mapping.
    release();
    data_ = other.data_;
    size_ = other.size_;
    huge_ = other.huge_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedMemory MappedMemory::take(size_t bytes, bool huge_pages) {
  if (bytes == 0) return {};
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t size = round_up(bytes, huge_pages ? kHugePage : page);
  // For huge pages: one huge page more than asked, then the ends cut off so
  // that what is kept starts on a huge page boundary.
  const size_t mapped = huge_pages ? size + kHugePage : size;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return {};
  auto* start = static_cast<uint8_t*>(p);
  if (huge_pages) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(start);
    auto* aligned = reinterpret_cast<uint8_t*>(round_up(at, kHugePage));
    const size_t head = static_cast<size_t>(aligned - start);
    if (head > 0) ::munmap(start, head);
    // To keep 2 MiB, 4 MiB are mapped; if they start 0.5 MiB past a boundary, head is 1.5 MiB and
    // tail 4 - 1.5 - 2 = 0.5 MiB.
    const size_t tail = mapped - head - size;
    if (tail > 0) ::munmap(aligned + size, tail);
    start = aligned;
    // Advice only: without huge pages the memory works the same.
    (void)::madvise(start, size, MADV_HUGEPAGE);
  }
  return MappedMemory(start, size, huge_pages);
}

MappedMemory MemoryPool::take(size_t bytes, bool huge_pages) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t size = round_up(bytes, huge_pages ? kHugePage : page);
  for (size_t i = pieces_.size(); i-- > 0;) {
    if (pieces_[i].size() != size || pieces_[i].huge_pages() != huge_pages) continue;
    MappedMemory piece = std::move(pieces_[i]);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(i));
    // Unlike a fresh mapping, a kept piece still holds its last user's bytes.
    std::memset(piece.data(), 0, piece.size());
    return piece;
  }
  return MappedMemory::take(bytes, huge_pages);
}

void MappedMemory::release() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  huge_ = false;
}

}  // namespace racelog::records
