#include "records/check/external_sort.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "records/base/endian.h"

namespace racelog::records {

namespace {

// Runs merged at once; more are merged in groups first.
constexpr size_t kFanIn = 64;
constexpr size_t kLeastReadBuffer = size_t{16} << 10;
constexpr size_t kWriteBuffer = size_t{1} << 20;
// Pieces of memory from this size on are asked for with huge pages.
constexpr size_t kHugeAtLeast = size_t{4} << 20;

uint64_t biased(int32_t position) {
  return static_cast<uint64_t>(static_cast<uint32_t>(position) ^ 0x80000000u);
}

}  // namespace

// ------------------------------------------------------------ scratch file

ScratchFile::~ScratchFile() {
  if (handle_ >= 0) env_.close(handle_);
}

std::string ScratchFile::folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

bool ScratchFile::make(std::string& reason) {
  static unsigned made = 0;
  const std::string stem = folder() + "/racelog-check-" + std::to_string(::getpid()) + "-";
  for (int tries = 0; tries < 100; ++tries) {
    const std::string name = stem + std::to_string(made++);
    const SystemAnswer created = env_.create_exclusive(name.c_str());
    const int h = created.handle();
    if (h == FileEnv::kAlreadyExists) continue;
    if (h < 0) {
      reason = folder() + ": a scratch file for the check cannot be made: " + created.reason();
      return false;
    }
    env_.remove(name.c_str());
    handle_ = h;
    return true;
  }
  reason = folder() + ": a scratch file for the check cannot be made: every name tried is taken";
  return false;
}

bool ScratchFile::append(const uint8_t* bytes, size_t n, std::string& reason) {
  if (handle_ < 0 && !make(reason)) return false;
  while (n > 0) {
    const SystemAnswer written = env_.write_at(handle_, size_, bytes, n);
    const long w = written.value;
    if (w <= 0) {
      reason = folder() + ": the check's scratch file cannot be written: " + written.reason();
      return false;
    }
    size_ += w;
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

long ScratchFile::read(int64_t offset, uint8_t* out, size_t n) const {
  size_t done = 0;
  while (done < n) {
    const long got = env_.read_at(handle_, offset + static_cast<int64_t>(done), out + done, n - done).value;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

// ------------------------------------------------------------------- merge

// Takes the items of several runs in order: the least position first, of
// equal ones the item of the earlier run.
class PositionSorter::Merge {
 public:
  // The read buffers are cut from buffer when it is large enough, else
  // taken for the merge alone.
  Merge(const ScratchFile& file, const Run* runs, size_t count, size_t item_size, size_t buffer_bytes,
        MappedMemory& buffer)
      : file_(file), item_size_(item_size) {
    const size_t per = std::max<size_t>(
        1, std::max(kLeastReadBuffer, buffer_bytes / std::max<size_t>(count, 1)) / item_size);
    const size_t bytes = per * item_size;
    uint8_t* room = buffer.data();
    if (buffer.size() < count * bytes) {
      own_ = MappedMemory::take(count * bytes, count * bytes >= kHugeAtLeast);
      if (!own_) throw std::bad_alloc();
      room = own_.data();
    }
    readers_.resize(count);
    for (size_t r = 0; r < count; ++r) {
      Reader& reader = readers_[r];
      reader.offset = runs[r].offset;
      reader.left = runs[r].items;
      reader.bytes = room + r * bytes;
      reader.room = bytes;
      if (fill(reader)) heap_push(r);
    }
  }
  bool failed() const { return failed_; }

  // The run at the heap's top is the one last taken from: its next item
  // takes its place there and sinks (one pass down the heap, not a pop
  // and a push); a run that is done gives its place to the heap's last.
  const uint8_t* next() {
    if (taken_) {
      const size_t r = static_cast<size_t>(heap_.front() & 0xFFFFFFFFu);
      Reader& reader = readers_[r];
      reader.at += item_size_;
      if (reader.at < reader.held || fill(reader)) {
        heap_.front() = key_of(r);
      } else {
        heap_.front() = heap_.back();
        heap_.pop_back();
      }
      sift_down();
    }
    taken_ = !heap_.empty();
    if (!taken_) return nullptr;
    const Reader& reader = readers_[static_cast<size_t>(heap_.front() & 0xFFFFFFFFu)];
    return reader.bytes + reader.at;
  }

 private:
  struct Reader {
    int64_t offset = 0;  // of the next bytes to read
    int64_t left = 0;    // items not yet read
    uint8_t* bytes = nullptr;
    size_t room = 0;
    size_t at = 0, held = 0;
  };

  bool fill(Reader& reader) {
    reader.at = reader.held = 0;
    if (reader.left == 0) return false;
    const size_t items =
        static_cast<size_t>(std::min<int64_t>(reader.left, static_cast<int64_t>(reader.room / item_size_)));
    const long got = file_.read(reader.offset, reader.bytes, items * item_size_);
    if (got != static_cast<long>(items * item_size_)) {
      failed_ = true;
      reader.left = 0;
      return false;
    }
    reader.offset += got;
    reader.left -= static_cast<int64_t>(items);
    reader.held = items * item_size_;
    return true;
  }
  uint64_t key_of(size_t r) const {
    const Reader& reader = readers_[r];
    return biased(get_i32(reader.bytes + reader.at)) << 32 | r;
  }
  void heap_push(size_t r) {
    heap_.push_back(key_of(r));
    std::push_heap(heap_.begin(), heap_.end(), later_);
  }
  // Restores the least key at the top after the top's key changed.
  void sift_down() {
    const size_t n = heap_.size();
    if (n < 2) return;
    const uint64_t key = heap_[0];
    size_t at = 0;
    for (;;) {
      size_t child = 2 * at + 1;
      if (child >= n) break;
      if (child + 1 < n && heap_[child + 1] < heap_[child]) ++child;
      if (key <= heap_[child]) break;
      heap_[at] = heap_[child];
      at = child;
    }
    heap_[at] = key;
  }

  const ScratchFile& file_;
  size_t item_size_;
  MappedMemory own_;
  std::vector<Reader> readers_;
  std::vector<uint64_t> heap_;  // (biased position << 32 | run)
  std::greater<uint64_t> later_;
  bool taken_ = false;  // an item was given out (from the run at the top)
  bool failed_ = false;
};

// ------------------------------------------------------------------ sorter

PositionSorter::PositionSorter(FileEnv& env, size_t item_size, size_t memory_budget)
    : env_(env), item_size_(item_size), most_held_(std::max<size_t>(2, memory_budget / (item_size + 16))) {}

PositionSorter::~PositionSorter() = default;

void PositionSorter::expect(size_t items) { make_room(std::min(items, most_held_)); }

// Pieces that hold at least items (at most most_held_), the held items
// kept.
void PositionSorter::make_room(size_t items) {
  if (items <= room_) return;
  const size_t room = std::min(most_held_, std::max({items, 2 * room_, size_t{1024}}));
  const auto take = [](size_t bytes) {
    MappedMemory piece = MappedMemory::take(bytes, bytes >= kHugeAtLeast);
    if (!piece) throw std::bad_alloc();
    return piece;
  };
  MappedMemory held = take(room * item_size_);
  MappedMemory order = take(room * sizeof(uint64_t));
  if (count_ > 0) {
    std::memcpy(held.data(), held_.data(), count_ * item_size_);
    std::memcpy(order.data(), order_.data(), count_ * sizeof(uint64_t));
  }
  held_ = std::move(held);
  order_ = std::move(order);
  spare_.release();
  room_ = room;
}

int32_t PositionSorter::position_of(const uint8_t* item) { return get_i32(item); }

void PositionSorter::add(int32_t position, const uint8_t* rest) {
  if (!failure_.empty()) return;
  if (count_ == most_held_) spill_held();
  if (count_ == room_) make_room(count_ + 1);
  uint8_t* to = held_.data() + count_ * item_size_;
  put_i32(to, position);
  std::memcpy(to + 4, rest, item_size_ - 4);
  order()[count_] = biased(position) << 32 | count_;
  ++count_;
}

// A stable radix sort on the biased position in the upper half, in three
// passes of 11 bits; the lower half (the order added) comes along.
void PositionSorter::sort_held() {
  const size_t n = count_;
  if (n < 256) {
    std::sort(order(), order() + n);
    return;
  }
  if (spare_.size() < room_ * sizeof(uint64_t)) {
    spare_ = MappedMemory::take(room_ * sizeof(uint64_t), room_ * sizeof(uint64_t) >= kHugeAtLeast);
    if (!spare_) throw std::bad_alloc();
  }
  uint64_t* from = order();
  uint64_t* to = reinterpret_cast<uint64_t*>(spare_.data());
  for (int shift = 32; shift < 64; shift += 11) {
    size_t counts[2048] = {};
    for (size_t i = 0; i < n; ++i) ++counts[(from[i] >> shift) & 2047];
    size_t sum = 0;
    for (size_t& c : counts) {
      const size_t here = c;
      c = sum;
      sum += here;
    }
    for (size_t i = 0; i < n; ++i) to[counts[(from[i] >> shift) & 2047]++] = from[i];
    std::swap(from, to);
  }
  if (from != order()) std::swap(order_, spare_);
}

void PositionSorter::spill_held() {
  if (count_ == 0) return;
  sort_held();
  if (!scratch_) scratch_ = std::make_unique<ScratchFile>(env_);
  const Run run{scratch_->size(), static_cast<int64_t>(count_)};
  const size_t per_write = std::max<size_t>(1, kWriteBuffer / item_size_);
  std::vector<uint8_t> out(std::min(per_write, count_) * item_size_);
  const uint64_t* order_of = order();
  const uint8_t* held = held_.data();
  for (size_t done = 0; done < count_ && failure_.empty();) {
    const size_t n = std::min(per_write, count_ - done);
    uint8_t* to = out.data();
    for (size_t i = done; i < done + n; ++i, to += item_size_) {
      // The items are gathered from all over the held ones: ask for those
      // a little ahead early.
      if (i + 16 < count_) __builtin_prefetch(held + (order_of[i + 16] & 0xFFFFFFFFu) * item_size_);
      std::memcpy(to, held + (order_of[i] & 0xFFFFFFFFu) * item_size_, item_size_);
    }
    scratch_->append(out.data(), n * item_size_, failure_);
    done += n;
  }
  runs_.push_back(run);
  count_ = 0;
}

// Merges runs first .. first + count - 1 into one run at the scratch
// file's end, which takes their place.
bool PositionSorter::merge_runs(size_t first, size_t count) {
  Merge merge(*scratch_, runs_.data() + first, count, item_size_, most_held_ * item_size_, held_);
  const Run run{scratch_->size(), 0};
  std::vector<uint8_t> out;
  Run merged = run;
  for (const uint8_t* item; (item = merge.next()) != nullptr;) {
    out.insert(out.end(), item, item + item_size_);
    ++merged.items;
    if (out.size() >= kWriteBuffer) {
      if (!scratch_->append(out.data(), out.size(), failure_)) return false;
      out.clear();
    }
  }
  if (merge.failed()) {
    failure_ = ScratchFile::folder() + ": the check's scratch file cannot be read back";
    return false;
  }
  if (!out.empty() && !scratch_->append(out.data(), out.size(), failure_)) return false;
  runs_.erase(runs_.begin() + static_cast<long>(first), runs_.begin() + static_cast<long>(first + count));
  runs_.insert(runs_.begin() + static_cast<long>(first), merged);
  return true;
}

bool PositionSorter::finish() {
  finished_ = true;
  if (!failure_.empty()) return false;
  if (runs_.empty()) {
    sort_held();
    return true;
  }
  spill_held();
  // The earliest runs first, so that items of one position keep the order
  // in which they were added.
  while (failure_.empty() && runs_.size() > kFanIn) merge_runs(0, kFanIn);
  if (!failure_.empty()) return false;
  order_.release();
  spare_.release();
  merge_ = std::make_unique<Merge>(*scratch_, runs_.data(), runs_.size(), item_size_, most_held_ * item_size_,
                                   held_);
  return true;
}

const uint8_t* PositionSorter::next() {
  if (!finished_ || !failure_.empty()) return nullptr;
  if (merge_) {
    const uint8_t* item = merge_->next();
    if (item == nullptr && merge_->failed())
      failure_ = ScratchFile::folder() + ": the check's scratch file cannot be read back";
    return item;
  }
  if (taken_ == count_) return nullptr;
  // The items are taken from all over the held ones: ask for those a
  // little ahead early.
  const uint64_t* order_of = order();
  if (taken_ + 16 < count_) {
    __builtin_prefetch(held_.data() + (order_of[taken_ + 16] & 0xFFFFFFFFu) * item_size_);
  }
  return held_.data() + (order_of[taken_++] & 0xFFFFFFFFu) * item_size_;
}

}  // namespace racelog::records
