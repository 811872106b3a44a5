/*
 * Finds the weights in the data file's first active record that a worksheet cell cannot show. It
 * reads the header, steps through the slots until one is not marked free, loads that record and
 * puts each weight to the same weight_text test that the CSV export uses. A file that cannot be
 * opened or read, has another record length or holds no active record gives an empty list.
 */
#include "tools/racelog_db/weights_check.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/shared/weights_record.h"
#include "records/store/file_set_check.h"
#include "tools/racelog_db/weights_csv.h"

namespace racelog::db {

namespace {

// Slot flags are looked at this many slots a read.
constexpr int64_t kSlotsPerRead = 173;

// The shortest digits that read back as the same double, so 999.96 is not rounded in the message.
// to_chars writes no terminator, hence the pointer range.
std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::vector<std::string> weights_record_problems(records::FileEnv& env, const std::string& dir) {
  const std::string path = (dir.empty() ? std::string() : dir + "/") + "racelog.dat";
  std::vector<std::string> problems;
  const int handle = env.open_read_only(path.c_str()).handle();
  if (handle < 0) return problems;
  uint8_t block[records::kHeaderSize];
  records::FileHeader h;
  const bool read = env.read_at(handle, 0, block, sizeof block).value == records::kHeaderSize;
  if (read) h.decode(block);
  const int64_t length = app::kRecordLength;
  if (!read || h.record_length != length) {
    env.close(handle);
    return problems;
  }
  // The first slot not marked free, as the worksheet's first read finds it.
  std::vector<uint8_t> chunk(static_cast<size_t>(length * kSlotsPerRead));
  int64_t found = 0;
  // A slot counts only if its last byte, at + length - 1, is not past logical_end. found stays 0
  // until a slot is taken, which ends both loops.
  for (int64_t at = records::first_record_position(static_cast<uint16_t>(length));
       found == 0 && at + length - 1 <= int64_t{h.logical_end}; at += length * kSlotsPerRead) {
    const long got = env.read_at(handle, at, chunk.data(), chunk.size()).value;
    if (got < length) break;
    // A short read may cut the last slot, so only slots wholly within the bytes got are looked at.
    for (int64_t s = 0; (s + 1) * length <= got && at + s * length + length - 1 <= int64_t{h.logical_end};
         ++s) {
      if (chunk[static_cast<size_t>(s * length)] != records::kDeleteMark) {
        found = at + s * length;
        break;
      }
    }
  }
  app::WeightsRecord record;
  const bool whole =
      found != 0 && env.read_at(handle, found, record.data(), static_cast<size_t>(length)).value == length;
  env.close(handle);
  if (!whole) return problems;
  record.terminate_names();
  for (int r = 0; r < app::kFactorCount; ++r) {
    if (weight_text(record.weight(r))) continue;
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s: the record at %lld: the weight of factor %d <%s> is %s, which its cell cannot show "
                  "(-99.9 to 999.9)",
                  path.c_str(), static_cast<long long>(found), r + 1, record.name(r).c_str(),
                  shortest(record.weight(r)).c_str());
    problems.emplace_back(line);
  }
  return problems;
}

}  // namespace racelog::db
