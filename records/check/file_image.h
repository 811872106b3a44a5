#pragma once
// Whole files read into memory through the FileEnv, for the checker and the
// maintainer's tool, which look at a file set without opening it in the layer.

#include <cstdint>
#include <string>
#include <vector>

#include "records/file/file_env.h"
#include "records/record/file_set_def.h"

namespace racelog::records {

// Files larger than this cannot hold a sound file set (positions are i32).
inline constexpr int64_t kLargestImage = INT32_MAX;

enum class ImageResult { kRead, kCannotOpen, kReadFailed, kTooLarge };

// Reads the whole file at path into bytes. The file is opened read-only:
// nothing of it changes. When it cannot be opened or read, *reason (if
// given) gets the operating system's reason.
ImageResult read_file_image(FileEnv& env, const std::string& path, std::vector<uint8_t>& bytes,
                            std::string* reason = nullptr);

// A file read by positioned reads through a few cached blocks, or in
// order in pieces, never held whole: what the checker reads a file of any
// size with, in bounded memory. Bytes past the end read as nothing (in_file says where it ends).
class PositionedFile {
 public:
  PositionedFile(FileEnv& env) : env_(env) {}
  ~PositionedFile();
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;

  // Opens path read-only and finds its length. kRead, kCannotOpen or
  // kReadFailed (with the system's reason in *reason), kTooLarge.
  ImageResult open(const std::string& path, std::string* reason);
  int64_t size() const { return size_; }
  // The byte at position (which must lie in the file).
  uint8_t operator[](int64_t position) const;
  // Copies n bytes from position into out; false when they do not all lie
  // in the file or cannot be read.
  bool read(int64_t position, void* out, size_t n) const;
  // Reads up to n bytes at position straight into out, past the cached
  // blocks: what a read of the file in order takes. The count read (fewer
  // at the end of the file or where a read fails).
  int64_t read_through(int64_t position, void* out, size_t n) const;

 private:
  static constexpr size_t kBlockSize = 1 << 16;
  static constexpr size_t kBlocks = 8;
  struct Block {
    int64_t start = -1;
    std::vector<uint8_t> bytes;
    uint64_t used = 0;
  };
  const Block& block_at(int64_t position) const;

  FileEnv& env_;
  int handle_ = -1;
  int64_t size_ = 0;
  mutable Block blocks_[kBlocks];
  mutable uint64_t clock_ = 0;
};

// dir + "/" + the set's file name with extension (".dat" or ".idx", named
// as the layer names it: SetFileName); the name alone when dir is empty.
std::string file_set_path(const FileSetDef& def, const std::string& dir, const char* extension);

}  // namespace racelog::records
