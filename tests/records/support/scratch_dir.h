#pragma once
// Test helpers for on-disk record files: a scratch directory removed with
// its contents at the end of the test, and whole-file byte access.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace racelog::records::testing {

class ScratchDir {
 public:
  // Under $TMPDIR, or /tmp when it is unset.
  ScratchDir();
  // Under base.
  explicit ScratchDir(const std::string& base);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& dir() const { return dir_; }
  // dir() + "/" + name
  std::string path(const std::string& name) const;

 private:
  std::string dir_;
};

// The whole file; empty when it cannot be read.
std::vector<uint8_t> file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Overwrites bytes at offset of an existing file.
void patch_file(const std::string& path, long offset, std::initializer_list<uint8_t> bytes);
bool file_exists(const std::string& path);

// $TMPDIR (or /tmp) when every user may pass through it and each of its
// parents; /tmp otherwise. Files that another user must reach go below it,
// so that a private home or checkout plays no part.
std::string directory_every_user_reaches();

}  // namespace racelog::records::testing
