/*
 * Gives tests a directory of their own on the real file system and plain access to whole files in
 * it. The constructor makes a uniquely named directory and the destructor removes it with whatever
 * it then holds.
 */
#include "records/support/scratch_dir.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace racelog::records::testing {

namespace {

std::string temporary_directory() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return base && *base ? base : "/tmp";
}

}  // namespace

ScratchDir::ScratchDir() : ScratchDir(temporary_directory()) {}

ScratchDir::ScratchDir(const std::string& base) {
  std::string pattern = base + "/racelog-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so the pattern must be writable and holds the real name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::string ScratchDir::path(const std::string& name) const { return dir_ + "/" + name; }

std::vector<uint8_t> file_bytes(const std::string& path) {
  // In one read: the sweeps read files of megabytes many times over.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // The stream was opened at its end, so the position is the size; an empty file and a failed
  // tellg both give an empty result.
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // Drops the zero-filled tail if fewer bytes arrived than the size promised.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void patch_file(const std::string& path, long offset, std::initializer_list<uint8_t> bytes) {
  // This mode needs an existing file and keeps the bytes around the patch.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) throw std::runtime_error("cannot patch " + path);
  std::fseek(f, offset, SEEK_SET);
  for (uint8_t b : bytes) std::fputc(b, f);
  std::fclose(f);
}

std::string directory_every_user_reaches() {
  std::error_code ec;
  // Links are resolved first, so that the parents checked are those of the real path.
  const std::filesystem::path tmp = std::filesystem::canonical(temporary_directory(), ec);
  if (ec) return "/tmp";
  for (std::filesystem::path p = tmp;; p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "/tmp";
    // The root is its own parent, so the walk must stop here, after checking it.
    if (p == p.root_path()) break;
  }
  return tmp.string();
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace racelog::records::testing
