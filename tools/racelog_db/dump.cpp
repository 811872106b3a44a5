// racelog-db dump: the headers, the records (weights and factor names) and
// the keys in key order, read straight from the files, which are opened
// read-only.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/store/file_env.h"
#include "records/store/file_set.h"
#include "records/store/file_set_check.h"
#include "tools/racelog_db/commands.h"

namespace racelog::db {

using namespace racelog::records;

namespace {

// Gives the fewest digits that read back as the same double, so 0.1 prints as 0.1 and no stored
// bits are hidden by rounding. The longest such text is 24 characters, which is why the 32-byte
// buffer needs no error check. to_chars writes no NUL, so the string ends at r.ptr.
std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A stored name up to its NUL, with bytes outside printable ASCII escaped.
std::string printable_name(const uint8_t* p, size_t field) {
  std::string s;
  size_t i = 0;
  for (; i < field && p[i] != 0; ++i) {
    // The backslash is escaped too, as \x5C, so an escape in the output can't be mistaken for
    // characters stored in the name.
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\') {
      s += static_cast<char>(p[i]);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", p[i]);
      s += b;
    }
  }
  // The loop stops at the field's size when it finds no NUL, so an unterminated name is shown in
  // full and marked, without reading into the next field.
  if (i == field) s += " (no NUL)";
  return s;
}

void print_header(const FileHeader& h, bool index) {
  std::printf("  version %u, file type %d, node size %u, record length %u, extension size %u, mode %d\n",
              h.version, h.file_type, h.node_size, h.record_length, h.extension_size, h.file_mode);
  std::printf("  update mark 0x%02X, entry count %d, logical end %d, physical end %d\n", h.update_mark,
              h.entry_count, h.logical_end, h.physical_end);
  if (index) {
    std::printf("  key length %d, key type %u, duplicates %u, root node %d\n", h.key_length, h.key_type,
                h.duplicates, h.root_node);
    std::printf("  node room %u, leaf room %u, leaf capacity %u, branch capacity %u\n", h.node_room,
                h.leaf_room, h.leaf_capacity, h.branch_capacity);
    std::printf("  additional indexes %d, member number %d\n", h.additional_indexes, h.member_number);
  } else {
    std::printf("  free-record chain head %d, serial counter %d\n", h.free_chain_head, h.serial_counter);
  }
}

// The caller has already checked that the whole slot lies inside the file. reclen is the header's
// own length, which may differ from the worksheet's, so each field is tested against it before it
// is read.
void print_record(const PositionedFile& f, int64_t pos, int reclen) {
  std::vector<uint8_t> record(static_cast<size_t>(reclen));
  f.read(pos, record.data(), record.size());
  const uint8_t* r = record.data();
  std::printf("record at %lld (flag byte 0x%02X)\n", static_cast<long long>(pos), r[0]);
  for (int i = 0; i < kRacelogFactorCount; ++i) {
    const int w = kRacelogWeightOffset + 8 * i;
    const int n = kRacelogNameOffset + kRacelogNameSize * i;
    std::string weight = "-";
    if (w + 8 <= reclen) {
      double v;
      // The eight bytes are joined with the first four as the low half, then copied bit for bit
      // into the double.
      const uint64_t bits =
          static_cast<uint64_t>(get_u32(r + w)) | (static_cast<uint64_t>(get_u32(r + w + 4)) << 32);
      std::memcpy(&v, &bits, sizeof v);
      weight = shortest(v);
    }
    const std::string name =
        n + kRacelogNameSize <= reclen ? "\"" + printable_name(r + n, kRacelogNameSize) + "\"" : "-";
    std::printf("  %2d  weight %-12s name %s\n", i, weight.c_str(), name.c_str());
  }
}

// Names the file and its size; false, after saying so, when it is too short
// for a header.
bool show_file(const std::string& path, const PositionedFile& f) {
  std::printf("%s (%lld bytes)\n", path.c_str(), static_cast<long long>(f.size()));
  if (f.size() >= kHeaderSize) return true;
  std::printf("  shorter than its header\n");
  return false;
}

// Both files are read by position, a slot or node at a time, never whole.
bool dump_data(const FileSetDef& def, const std::string& path, const PositionedFile& f) {
  if (!show_file(path, f)) return false;
  FileHeader h;
  uint8_t header[kHeaderSize];
  f.read(0, header, kHeaderSize);
  h.decode(header);
  print_header(h, false);
  // A free slot needs five bytes, the mark and a four-byte link. A length of zero would also keep
  // the loop below from ever advancing.
  if (h.record_length < 5 || h.file_type != kFixedDataFile) {
    std::printf("  (no record slots to show)\n");
    return true;
  }
  if (h.record_length != def.record_length) {
    std::printf("  (record length differs from the worksheet's %u; fields shown where they fit)\n",
                def.record_length);
  }
  const int reclen = h.record_length;
  // logical_end is the offset of the last byte in use, so one is added to get an exclusive end, in
  // 64 bits so that the largest 32-bit value can't overflow. The file's size caps it: with
  // logical_end 1023 and 800 bytes on disk, the walk stops at 800.
  const int64_t end = std::min<int64_t>(int64_t{h.logical_end} + 1, static_cast<int64_t>(f.size()));
  for (int64_t pos = first_record_position(h.record_length); pos < end; pos += reclen) {
    if (f[pos] == kDeleteMark) {
      uint8_t link[4];
      // The mark may be among the file's last bytes, with its link missing.
      if (f.read(pos + 1, link, 4)) {
        std::printf("free slot at %lld, next free %d\n", static_cast<long long>(pos), get_i32(link));
      } else {
        std::printf("free slot at %lld, cut short\n", static_cast<long long>(pos));
      }
    } else if (pos + reclen <= static_cast<int64_t>(f.size())) {
      print_record(f, pos, reclen);
    } else {
      std::printf("record at %lld, cut short by the end of the file\n", static_cast<long long>(pos));
    }
  }
  return true;
}

// The index headers stand one after another from the start of the file, kHeaderSize apart, and the
// first one tells how many follow it.
bool dump_index(const FileSetDef& def, const std::string& path, const PositionedFile& f) {
  if (!show_file(path, f)) return false;
  FileHeader host;
  uint8_t header[kHeaderSize];
  f.read(0, header, kHeaderSize);
  host.decode(header);
  // A count outside 0 to 31 is not believed and only the first index is shown: 2 gives three
  // headers, while -1 or 40 gives one.
  const int indexes =
      host.additional_indexes >= 0 && host.additional_indexes <= 31 ? host.additional_indexes + 1 : 1;
  for (int m = 0; m < indexes && int64_t{kHeaderSize} * (m + 1) <= f.size(); ++m) {
    FileHeader h;
    f.read(int64_t{kHeaderSize} * m, header, kHeaderSize);
    h.decode(header);
    const char* name =
        m < def.index_count && def.indexes[m].index_name != nullptr ? def.indexes[m].index_name : "";
    std::printf("index %d %s\n", m, name);
    print_header(h, true);
    std::vector<IndexKey> keys;
    // The keys gathered are printed even when the chain breaks; that adds a note but leaves the
    // result true.
    const bool whole = index_keys_in_order(f, m, keys);
    std::printf("  %zu keys in key order:\n", keys.size());
    for (const IndexKey& k : keys) {
      std::printf("    %s  record %d\n", hex_bytes(k.key.data(), k.key.size()).c_str(), k.position);
    }
    if (!whole) std::printf("  (the leaf chain could not be followed to its end; run verify)\n");
  }
  return true;
}

}  // namespace

// Tries both files even if the first fails, so one unreadable file doesn't hide the other's
// contents.
int dump(const std::string& dir) {
  PosixFileEnv env;
  const FileSetDef def = racelog_file_set();
  bool ok = true, unreadable = false;
  const std::string paths[2] = {file_set_path(def, dir, ".dat"), file_set_path(def, dir, ".idx")};
  for (int i = 0; i < 2; ++i) {
    PositionedFile f(env);
    std::string reason;
    const ImageResult r = f.open(paths[i], &reason);
    if (r != ImageResult::kRead) {
      std::fprintf(stderr, "racelog-db: %s: %s%s%s\n", paths[i].c_str(),
                   r == ImageResult::kCannotOpen ? "cannot be opened" : "cannot be read",
                   reason.empty() ? "" : ": ", reason.c_str());
      unreadable = true;
      continue;
    }
    if (!(i == 0 ? dump_data(def, paths[i], f) : dump_index(def, paths[i], f))) ok = false;
  }
  std::fflush(stdout);
  // An unreadable file outranks one too short for its header: if both occur, the status is
  // kExitUsage.
  if (unreadable) return kExitUsage;
  return ok ? kExitDone : kExitProblems;
}

}  // namespace racelog::db
