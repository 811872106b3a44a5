#pragma once
// A RecordStore over real files in a scratch directory, with the faulty env
// in between, and helpers to build worksheet records and to look at the
// files as the disk has them.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/check/file_set_check.h"
#include "records/file/file_header.h"
#include "records/file/posix_file_env.h"
#include "records/record/file_set_def.h"
#include "records/store/record_store.h"
#include "records/support/faulty_file_env.h"
#include "records/support/layer_fixture.h"
#include "records/support/scratch_dir.h"

namespace racelog::records::testing {

inline constexpr int kRacelogRecordLength = 378;
using RacelogRecord = std::array<uint8_t, kRacelogRecordLength>;

// A worksheet record whose first weight (its key) is `weight`; the other
// weights are 1.0 and the names "F<r>" with `tag` appended.
inline RacelogRecord racelog_record(double weight, const std::string& tag = "") {
  RacelogRecord r{};
  for (int f = 0; f < kRacelogFactorCount; ++f) {
    const double w = f == 0 ? weight : 1.0;
    uint64_t bits;
    std::memcpy(&bits, &w, 8);
    for (int b = 0; b < 8; ++b) r[kRacelogWeightOffset + 8 * f + b] = static_cast<uint8_t>(bits >> (8 * b));
    const std::string name = ("F" + std::to_string(f) + tag).substr(0, kRacelogNameSize - 1);
    std::memcpy(&r[kRacelogNameOffset + kRacelogNameSize * f], name.data(), name.size());
  }
  return r;
}

// A data file of worksheet records written byte by byte: header, zeros to
// the first slot, then the records one after the other (no pre-extension).
inline std::vector<uint8_t> data_file_image(const std::vector<RacelogRecord>& records, uint8_t mark = 0,
                                            uint16_t record_length = kRacelogRecordLength,
                                            uint16_t extension = 2048) {
  constexpr int32_t slot = kRacelogRecordLength;
  FileHeader h;
  h.version = kFormatVersion;
  h.record_length = record_length;
  h.extension_size = extension;
  h.duplicates = 1;
  h.update_mark = mark;
  h.entry_count = static_cast<int32_t>(records.size());
  h.logical_end = slot - 1 + slot * static_cast<int32_t>(records.size());
  h.physical_end = h.logical_end;
  std::vector<uint8_t> image(slot, 0);
  h.encode(image.data());
  for (const RacelogRecord& r : records) image.insert(image.end(), r.begin(), r.end());
  return image;
}

// The worksheet's file set, kept in a scratch directory.
struct RecordFixture {
  RecordFixture() : base(dir.path("racelog")), set(racelog_file_set()) { set.base_name = base.c_str(); }

  // Initialises the layer as the program does.
  int init() { return store.INTISAM(10, 6, 4); }
  // A fresh store (as after a restart) over the same files.
  void restart() {
    store.close_all_files();
    set = racelog_file_set();
    set.base_name = base.c_str();
  }

  std::string dat() const { return base + ".dat"; }
  std::string idx() const { return base + ".idx"; }

  // What the checker finds wrong with the files on disk.
  std::vector<std::string> problems() { return check_file_set(posix, set, ""); }
  // The keys of the set's index as the disk has them, in order.
  std::vector<IndexKey> keys() {
    std::vector<IndexKey> out;
    index_keys_in_order(file_bytes(idx()), 0, out);
    return out;
  }

  ScratchDir dir;
  PosixFileEnv posix;
  FaultyFileEnv env{posix};
  ScriptedConsole console;
  RecordStore store{env, console};
  std::string base;
  FileSetDef set;
};

}  // namespace racelog::records::testing
