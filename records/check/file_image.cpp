#include "records/check/file_image.h"

namespace racelog::records {

ImageResult read_file_image(FileEnv& env, const std::string& path, std::vector<uint8_t>& bytes,
                            std::string* reason) {
  bytes.clear();
  if (reason) reason->clear();
  const int handle = env.open_read_only(path.c_str());
  if (handle < 0) {
    if (reason) *reason = env.last_failure();
    return ImageResult::kCannotOpen;
  }
  ImageResult result = ImageResult::kRead;
  if (env.seek(handle, 0) != 0) {
    result = ImageResult::kReadFailed;
  } else {
    constexpr size_t kChunk = 1 << 16;
    for (;;) {
      const size_t at = bytes.size();
      if (static_cast<int64_t>(at) > kLargestImage) {
        result = ImageResult::kTooLarge;
        break;
      }
      bytes.resize(at + kChunk);
      const long n = env.read(handle, bytes.data() + at, kChunk);
      if (n < 0) {
        result = ImageResult::kReadFailed;
        if (reason) *reason = env.last_failure();
        bytes.resize(at);
        break;
      }
      bytes.resize(at + static_cast<size_t>(n));
      if (n == 0) break;
    }
  }
  env.close(handle);
  if (result != ImageResult::kRead) bytes.clear();
  return result;
}

std::string file_set_path(const FileSetDef& def, const std::string& dir, const char* extension) {
  const std::string name = SetFileName(def.base_name, extension).text;
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace racelog::records
