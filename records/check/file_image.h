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

// dir + "/" + the set's file name with extension (".dat" or ".idx", named
// as the layer names it: SetFileName); the name alone when dir is empty.
std::string file_set_path(const FileSetDef& def, const std::string& dir, const char* extension);

}  // namespace racelog::records
