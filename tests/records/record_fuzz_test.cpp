// Mutated copies of real file sets, opened and worked on as the program does:
// no header, node or record value may crash the layer, make it hang or read
// or write outside its buffers. A clean stop with a fatal error number is an
// acceptable answer to an impossible node. Each case runs in a child
// process, so that such a stop (or a sanitizer report) ends only the case.
//
// A set that opened may make that first run's save fail, once: the next
// start (with its rebuild) must heal it, and the save after that must go
// through, leaving a sound set. The same holds after a fatal stop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "records/file/data_file.h"
#include "records/file/file_errors.h"
#include "records/index/index_remove.h"
#include "records/index/key_build.h"
#include "records/rebuild/rebuild.h"
#include "records/record/record_layer.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

constexpr uint32_t kSeed = 0x5EED3;
constexpr int kCases = 3000;

// Exit statuses of the child process that runs the cases (a sanitizer's
// report ends it with status 1).
constexpr int kAllDone = 10;
constexpr int kFatalStop = 77;  // the layer stopped with a fatal error
constexpr unsigned kWatchdogSeconds = 60;
constexpr int kFailuresShown = 10;  // then the test stops

// What one case came to, sent to the parent before the next case starts.
enum Outcome : uint8_t { kStarted, kRefused, kToRebuild, kWorked, kNotHealed, kHealedAfterStop };

using Bytes = std::vector<uint8_t>;

struct FileSetImage {
  Bytes dat, idx;
};

// Real files to start from: a set with one record, and one with enough
// records (added and rewritten) for a two-level tree, a free slot and
// pre-extended space.
std::vector<FileSetImage> seed_images() {
  std::vector<FileSetImage> images;
  for (int records : {1, 90}) {
    RecordFixture f;
    EXPECT_EQ(f.init(), 0);
    EXPECT_EQ(f.store.CREIFIL(f.set), 0);
    std::mt19937 rng(records);
    for (int i = 0; i < records; ++i) {
      RacelogRecord r = racelog_record(std::uniform_real_distribution<double>(-50, 50)(rng));
      EXPECT_EQ(f.store.ADDREC(0, r.data()), 0);
      if (i % 7 == 3) {
        EXPECT_EQ(f.store.RWTREC(0, racelog_record(i * 0.5).data()), 0);
      }
    }
    if (records > 1) {
      // One record taken out again, key first, as a delete would.
      LayerState& layer = layer_of(f.store);
      const int32_t gone = 378 * 5;
      RacelogRecord r{};
      EXPECT_EQ(read_record_at(layer, 0, gone, r.data()), 0);
      uint8_t key[kMaxKeyLength];
      const KeyRecipe recipe = key_recipe_of(f.set.indexes[0]);
      EXPECT_EQ(build_key_bytes(recipe, r, r.size(), gone, key), 12);
      EXPECT_EQ(remove_key(layer, 1, key, gone), 0);
      EXPECT_EQ(release_record(layer, 0, gone), 0);
      EXPECT_TRUE(f.problems().empty());
    }
    f.store.close_all_files();
    images.push_back({file_bytes(f.dat()), file_bytes(f.idx())});
  }
  return images;
}

void put_i32(Bytes& b, size_t at, int32_t v) {
  if (at + 4 > b.size()) return;
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

void put_u16(Bytes& b, size_t at, uint16_t v) {
  if (at + 2 > b.size()) return;
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// One change of the kind damage or a crafted file brings: a random byte, a
// header or node field set to a value near a boundary, a file cut short or
// grown with garbage.
void mutate(FileSetImage& image, std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  Bytes& file = pick(2) == 0 ? image.dat : image.idx;
  if (file.empty()) return;
  const int32_t size = static_cast<int32_t>(file.size());
  const int32_t interesting[] = {0,        1,          -1,     4,      5,          127,       128,      377,
                                 378,      511,        512,    513,    756,        1024,      size - 1, size,
                                 size + 1, size + 378, 0x7FFF, 0xFFFF, 0x7FFFFFFF, INT32_MIN, 2048,     2047};
  const int32_t value =
      pick(3) == 0 ? static_cast<int32_t>(rng()) : interesting[pick(std::size(interesting))];
  switch (pick(6)) {
    case 0:  // any byte
      file[pick(size)] = static_cast<uint8_t>(rng());
      break;
    case 1: {  // an i32 field of a header
      static const int fields[] = {20, 24, 28, 32, 36, 40};
      put_i32(file, fields[pick(6)], value);
      break;
    }
    case 2: {  // a u16 / i16 field of a header
      static const int fields[] = {2, 4, 6, 8, 10, 50, 52, 54, 56, 58, 60, 62};
      put_u16(file, fields[pick(12)], static_cast<uint16_t>(value));
      break;
    }
    case 3: {  // a node header field, or a free slot's chain link
      const size_t node = 512 + 512 * static_cast<size_t>(pick(std::max(1, size / 512)));
      switch (pick(4)) {
        case 0:
          put_i32(file, node + pick(2) * 4, value);
          break;
        case 1:
          put_u16(file, node + 8 + pick(2) * 2, static_cast<uint16_t>(value));
          break;
        case 2:
          if (node + 13 < file.size()) file[node + 12 + pick(2)] = static_cast<uint8_t>(value);
          break;
        default:
          put_i32(file, 378 * static_cast<size_t>(1 + pick(std::max(1, size / 378))) + 1, value);
          break;
      }
      break;
    }
    case 4:  // cut short
      file.resize(static_cast<size_t>(pick(size)));
      break;
    default: {  // grown with garbage
      const int extra = 1 + pick(1200);
      for (int i = 0; i < extra; ++i) file.push_back(static_cast<uint8_t>(rng()));
      break;
    }
  }
}

// Case n: a seed image changed in 1 to 4 places, from its own random stream.
FileSetImage case_image(const std::vector<FileSetImage>& seeds, int n) {
  std::mt19937 rng(kSeed + static_cast<uint32_t>(n));
  FileSetImage image = seeds[rng() % seeds.size()];
  const int changes = 1 + static_cast<int>(rng() % 4);
  for (int c = 0; c < changes; ++c) mutate(image, rng);
  return image;
}

// The program's use of the files: open, read the first record both ways,
// add one, rewrite the current one with another key and with the same.
Outcome run_case(const std::string& base) {
  PosixFileEnv env;
  ScriptedConsole console;
  RecordStore store(env, console);
  layer_of(store).before_fatal_exit = [] { ::_exit(kFatalStop); };
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  if (store.INTISAM(10, 6, 4) != 0) ::_exit(2);
  if (const int rc = store.OPNIFIL(set)) {
    // The program rebuilds a set that is damaged or lacks its index: its
    // next start is the one that must heal it.
    return rc == file_error::kInconsistent || rc == file_error::kCannotOpen ? kToRebuild : kRefused;
  }
  RacelogRecord r{};
  store.FRSREC(1, r.data());
  const bool found = store.FRSREC(0, r.data()) == 0;
  RacelogRecord added = racelog_record(12.25, "added");
  store.ADDREC(0, added.data());
  if (found || store.FRSREC(1, r.data()) == 0) {
    store.RWTREC(0, racelog_record(-3.5, "moved").data());
    store.RWTREC(0, racelog_record(-3.5, "same key").data());
  }
  store.close_all_files();
  return kWorked;
}

// One run of the program on the files, as far as the record layer goes:
// the start-up sequence (open; rebuild when damaged or without its index,
// its questions answered with the definition's values; open again), then
// the save: the first record read and rewritten, or a record added. 0, or
// the code of the step that failed, named in *step; *rebuilt says whether
// the run rebuilt the set.
int program_run(const std::string& base, ScriptedConsole& console, const char** step, bool* rebuilt) {
  PosixFileEnv env;
  console.input.assign(4, "y");
  RecordStore store(env, console);
  layer_of(store).before_fatal_exit = [] { ::_exit(kFatalStop); };
  FileSetDef set = racelog_file_set();
  set.base_name = base.c_str();
  if (store.INTISAM(10, 6, 4) != 0) ::_exit(2);
  *rebuilt = false;
  *step = "OPNIFIL";
  int rc = store.OPNIFIL(set);
  if (rc == file_error::kCannotOpen || rc == file_error::kInconsistent) {
    *rebuilt = true;
    *step = "RBLIFIL";
    if ((rc = RBLIFIL(layer_of(store), set)) != 0) return rc;
    *step = "OPNIFIL after the rebuild";
    rc = store.OPNIFIL(set);
  }
  if (rc != 0) return rc;
  *step = "the save";
  RacelogRecord stored{};
  RacelogRecord saved = racelog_record(7.75, "saved");
  const int read = store.FRSREC(0, stored.data());
  if (read == 0)
    rc = store.RWTREC(0, saved.data());
  else if (read == 101)
    rc = store.ADDREC(0, saved.data());
  else
    rc = read;
  if (rc != 0) return rc;
  *step = "close_all_files";
  return store.close_all_files();
}

// Says on the standard error stream (which the parent shows) where the
// healing stopped.
Outcome not_healed(const char* step, int code, const ScriptedConsole& console) {
  std::fprintf(stderr, "not healed: %s gave %d; the console:%s\n", step, code, console.output.c_str());
  return kNotHealed;
}

// The runs after the one whose save may fail: the next must work, and the
// one after it must open the set without repair and save again.
Outcome heal(const std::string& base) {
  ScriptedConsole console;
  const char* step = "";
  bool rebuilt = false;
  if (const int rc = program_run(base, console, &step, &rebuilt)) {
    // A data file whose mode says variable-length is refused by the
    // rebuild (122) whatever else it holds: not a set this layer repairs.
    if (rc == rebuild_error::kVariableModeDiffers) return kRefused;
    return not_healed(step, rc, console);
  }
  if (const int rc = program_run(base, console, &step, &rebuilt)) return not_healed(step, rc, console);
  if (rebuilt) return not_healed("a second rebuild", 0, console);
  return kWorked;
}

void send(int fd, int32_t n, Outcome outcome) {
  uint8_t message[5];
  std::memcpy(message, &n, 4);
  message[4] = outcome;
  if (::write(fd, message, sizeof message) != sizeof message) ::_exit(3);
}

// Runs cases first .. kCases - 1 in this (child) process, telling the parent
// about each one.
// heal_left: first begin with the next start on the files as the previous
// child left them (after a fatal stop in case first - 1).
[[noreturn]] void run_cases(const std::vector<FileSetImage>& seeds, const std::string& base, int first,
                            bool heal_left, int report) {
  const int devnull = ::open("/dev/null", O_WRONLY);
  if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);  // the fatal stop's line
  if (heal_left) {
    ::alarm(kWatchdogSeconds);
    send(report, first - 1, heal(base) == kNotHealed ? kNotHealed : kHealedAfterStop);
  }
  for (int n = first; n < kCases; ++n) {
    const FileSetImage image = case_image(seeds, n);
    write_file_bytes(base + ".dat", image.dat);
    write_file_bytes(base + ".idx", image.idx);
    send(report, n, kStarted);
    ::alarm(kWatchdogSeconds);
    const Outcome outcome = run_case(base);
    if (outcome == kWorked || outcome == kToRebuild) {
      // The program's own first run on what the case left: its save may
      // fail, once.
      ScriptedConsole console;
      const char* step;
      bool rebuilt;
      program_run(base, console, &step, &rebuilt);
      const Outcome healed = heal(base);
      if (healed != kWorked) {
        send(report, n, healed == kRefused ? kRefused : kNotHealed);
        continue;
      }
    }
    send(report, n, outcome);
  }
  ::_exit(kAllDone);
}

TEST(RecordFuzz, MutatedFilesAreAnsweredCleanly) {
  const std::vector<FileSetImage> seeds = seed_images();
  ASSERT_EQ(seeds.size(), 2u);
  ScratchDir dir;
  const std::string base = dir.path("racelog");
  int worked = 0, refused = 0, fatal_stops = 0, healed_after_stop = 0;
  int next = 0, failures = 0;
  bool heal_left = false;
  while (next < kCases) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      run_cases(seeds, base, next, heal_left, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    int current = -1;  // the case that was running when the child ended
    uint8_t message[5];
    while (::read(pipe_fds[0], message, sizeof message) == sizeof message) {
      int32_t n;
      std::memcpy(&n, message, 4);
      if (message[4] == kHealedAfterStop) {
        ++healed_after_stop;
        continue;
      }
      current = message[4] == kStarted ? n : -1;
      if (message[4] == kWorked) ++worked;
      if (message[4] == kRefused || message[4] == kToRebuild) ++refused;
      if (message[4] == kNotHealed) {
        ADD_FAILURE() << "case " << n << " (seed " << kSeed << " + case): the next start did not "
                      << "heal the set, or the save after it failed";
        if (++failures == kFailuresShown) break;
      }
      if (n >= next) next = n + 1;
    }
    const bool was_healing = heal_left;
    heal_left = false;
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kAllDone) break;
    if (failures >= kFailuresShown) break;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kFatalStop && current >= 0) {
      ++fatal_stops;
      heal_left = true;  // the next child starts with the next start on these files
      continue;
    }
    if (was_healing && current < 0) {
      ADD_FAILURE() << "the start after the fatal stop of case " << next - 1
                    << " ended the process too: the set was not left marked for a rebuild";
      break;
    }
    ADD_FAILURE() << "case " << current << " (seed " << kSeed << " + case) ended the process: "
                  << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status)));
    if (current < 0 || ++failures == kFailuresShown) break;
    next = current + 1;
  }
  // The mutations reach the operations, and not only the open's checks.
  EXPECT_GT(worked, kCases / 10);
  EXPECT_GT(refused, kCases / 10);
  RecordProperty("worked", worked);
  RecordProperty("refused", refused);
  RecordProperty("fatal_stops", fatal_stops);
  // Bytes on disk are damage, never a broken invariant of the layer's
  // memory: no mutation may reach a fatal stop.
  EXPECT_EQ(fatal_stops, 0);
  // Every fatal stop was followed by a start that healed the set.
  EXPECT_EQ(healed_after_stop, fatal_stops);
}

}  // namespace
}  // namespace racelog::records::testing
