/*
 * Reads files through a FileEnv, either whole into a vector or in pieces through a PositionedFile.
 * A PositionedFile must be opened first: open() finds the length by reading and leaves the first
 * block cached, and later reads are cut or refused by that length. Single bytes and copies go
 * through block_at(), which holds a few aligned blocks and refills the one unused for longest,
 * while read_through() goes past them. The blocks and their clock change inside const methods, so
 * even const calls on one object must not run at the same time.
 */
#include "records/check/file_image.h"

#include <algorithm>

#include "records/file/file_header.h"

namespace racelog::records {

// Grows the vector a chunk at a time until a read gives zero bytes; a short read is not taken for
// the end. The vector comes back empty with each result but kRead.
ImageResult read_file_image(FileEnv& env, const std::string& path, std::vector<uint8_t>& bytes,
                            std::string* reason) {
  bytes.clear();
  if (reason) reason->clear();
  const SystemAnswer opened = env.open_read_only(path.c_str());
  const int handle = opened.handle();
  if (handle < 0) {
    if (reason) *reason = opened.reason();
    return ImageResult::kCannotOpen;
  }
  ImageResult result = ImageResult::kRead;
  constexpr size_t kChunk = 1 << 16;
  for (;;) {
    const size_t at = bytes.size();
    // Tested before the next read, so a file of exactly 2147483647 bytes still passes: it gets one
    // more read, which gives nothing and ends the loop.
    if (static_cast<int64_t>(at) > kLargestImage) {
      result = ImageResult::kTooLarge;
      break;
    }
    bytes.resize(at + kChunk);
    const SystemAnswer read = env.read_at(handle, static_cast<int64_t>(at), bytes.data() + at, kChunk);
    const long n = read.value;
    if (n < 0) {
      result = ImageResult::kReadFailed;
      if (reason) *reason = read.reason();
      bytes.resize(at);
      break;
    }
    bytes.resize(at + static_cast<size_t>(n));
    if (n == 0) break;
  }
  env.close(handle);
  if (result != ImageResult::kRead) bytes.clear();
  return result;
}

PositionedFile::~PositionedFile() {
  if (handle_ >= 0) env_.close(handle_);
}

ImageResult PositionedFile::open(const std::string& path, std::string* reason) {
  if (reason) reason->clear();
  const SystemAnswer opened = env_.open_read_only(path.c_str());
  handle_ = opened.handle();
  if (handle_ < 0) {
    if (reason) *reason = opened.reason();
    return ImageResult::kCannotOpen;
  }
  // The length, found by reads of one byte: the first position that gives
  // none is the end (a sparse file is never read through).
  SystemAnswer failure;  // the read that failed
  // False means either the end or a failed read, so a caller must look at failed before it takes
  // false for the end.
  const auto has_byte = [&](int64_t at, bool& failed) {
    uint8_t b;
    const SystemAnswer read = env_.read_at(handle_, at, &b, 1);
    const long n = read.value;
    if (n < 0) {
      failed = true;
      failure = read;
    }
    return n == 1;
  };
  bool failed = false;
  // The first block, which the checker asks for first: when it comes back
  // short, its length is the file's. Past it, the logical end in the
  // file's header is the likely length: a byte just before it and none at
  // it settle it in two reads.
  Block& first = blocks_[0];
  first.bytes.resize(kBlockSize);
  size_t done = 0;
  // The break skips the loop's step, so done counts only bytes that arrived and a negative count
  // is not added.
  for (long got; done < kBlockSize; done += static_cast<size_t>(got)) {
    const SystemAnswer read =
        env_.read_at(handle_, static_cast<int64_t>(done), first.bytes.data() + done, kBlockSize - done);
    got = read.value;
    if (got < 0) {
      failed = true;
      failure = read;
    }
    if (got <= 0) break;
  }
  first.bytes.resize(done);
  // A start of -1 equals no aligned position, so block_at() will not serve a first block whose
  // read failed.
  first.start = failed ? -1 : 0;
  first.used = ++clock_;
  int64_t low = 0, high = 1;  // low: known inside (or 0), high: first known outside
  if (!failed && done < kBlockSize) {
    size_ = static_cast<int64_t>(done);
    return ImageResult::kRead;
  }
  if (!failed) {
    FileHeader h;
    h.decode(first.bytes.data());
    const int64_t guess = int64_t{h.logical_end} + 1;
    low = high = static_cast<int64_t>(kBlockSize);
    // The guess comes from the file's own bytes and counts only once reads confirm it. A logical
    // end of 199999 gives the guess 200000: byte 199999 must be there and byte 200000 must not.
    if (guess > low && has_byte(guess - 1, failed)) {
      low = guess;
      if (!failed && !has_byte(guess, failed) && !failed) {
        size_ = guess;
        return ImageResult::kRead;
      }
    }
    // On by powers of two, as from the start.
    high = 1;
    while (high <= low) high *= 2;
  }
  while (!failed && has_byte(high - 1, failed)) {
    low = high;
    if (high > kLargestImage + 1) {
      env_.close(handle_);
      handle_ = -1;
      return ImageResult::kTooLarge;
    }
    high *= 2;
  }
  // Byte low - 1 exists and byte high - 1 does not, and the gap halves until low is the length.
  // For 100000 bytes with no help from the header, the doubling leaves 65536 and 131072; 98304 is
  // inside, 114688 is outside, and so on down to 100000.
  while (!failed && high - low > 1) {
    const int64_t mid = low + (high - low) / 2;
    if (has_byte(mid - 1, failed))
      low = mid;
    else
      high = mid;
  }
  if (failed) {
    if (reason) *reason = failure.reason();
    env_.close(handle_);
    handle_ = -1;
    return ImageResult::kReadFailed;
  }
  size_ = low;
  return ImageResult::kRead;
}

// The position must lie below size_, since the block's length is worked out from what is left of
// the file. The reference holds only until the next call, which may refill the same block.
const PositionedFile::Block& PositionedFile::block_at(int64_t position) const {
  const int64_t start = position / static_cast<int64_t>(kBlockSize) * static_cast<int64_t>(kBlockSize);
  Block* oldest = &blocks_[0];
  for (Block& b : blocks_) {
    if (b.start == start) {
      b.used = ++clock_;
      return b;
    }
    // A block not yet filled still has used 0, so it is taken before one that holds data.
    if (b.used < oldest->used) oldest = &b;
  }
  oldest->start = start;
  oldest->used = ++clock_;
  // The last block is cut at the end of the file: with size_ 100000, the block at 65536 gets 34464
  // bytes.
  const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kBlockSize), size_ - start));
  oldest->bytes.assign(n, 0);
  size_t done = 0;
  while (done < n) {
    const long got =
        env_.read_at(handle_, start + static_cast<int64_t>(done), oldest->bytes.data() + done, n - done)
            .value;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return *oldest;
}

uint8_t PositionedFile::operator[](int64_t position) const {
  const Block& b = block_at(position);
  const size_t at = static_cast<size_t>(position - b.start);
  return at < b.bytes.size() ? b.bytes[at] : 0;
}

bool PositionedFile::read(int64_t position, void* out, size_t n) const {
  if (position < 0 || position + static_cast<int64_t>(n) > size_) return false;
  auto* to = static_cast<uint8_t*>(out);
  while (n > 0) {
    const Block& b = block_at(position);
    const size_t at = static_cast<size_t>(position - b.start);
    // A copy may cross blocks: 100 bytes at 65500 take 36 from the first block and 64 from the
    // next.
    const size_t take = std::min(n, b.bytes.size() - at);
    std::copy_n(b.bytes.begin() + static_cast<long>(at), take, to);
    to += take;
    position += static_cast<int64_t>(take);
    n -= take;
  }
  return true;
}

int64_t PositionedFile::read_through(int64_t position, void* out, size_t n) const {
  if (position < 0 || position >= size_) return 0;
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - position));
  auto* to = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < n) {
    const long got = env_.read_at(handle_, position + static_cast<int64_t>(done), to + done, n - done).value;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

std::string file_set_path(const FileSetDef& def, const std::string& dir, const char* extension) {
  const std::string name = SetFileName(def.base_name, extension).text;
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace racelog::records
