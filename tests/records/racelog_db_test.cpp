// Runs the built racelog-db on file sets made by the layer.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/base/endian.h"
#include "records/file/file_header.h"
#include "records/file/posix_file_env.h"
#include "records/record/file_set_def.h"
#include "records/store/record_store.h"
#include "records/support/layer_fixture.h"
#include "records/support/scratch_dir.h"

namespace racelog::records {
namespace {

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

// A shell command's status and what it printed.
ToolRun run_shell(const std::string& command) {
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.output.append(buf.data(), n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

ToolRun run_tool(const std::string& arguments, const std::string& in_dir = "") {
  return run_shell((in_dir.empty() ? "" : "cd '" + in_dir + "' && ") +
                   "'" RACELOG_BINARY_DIR "/racelog-db' " + arguments + " 2>&1 </dev/null");
}

constexpr uid_t kNobody = 65534;  // a user who owns nothing here
constexpr int kCannotBecomeNobody = 125;

bool running_as_root() { return ::geteuid() == 0; }

// A user who may only read what others have made. Root may read anything, so
// root's reader is the user nobody; any other user is a reader already. The
// reader runs a copy of racelog-db kept in a directory that every user can
// reach, so that a private checkout (under a home of mode 0700, say) does not
// stand in its way.
class Reader {
 public:
  Reader() : bin_(testing::directory_every_user_reaches()) {
    tool_ = bin_.path("racelog-db");
    std::filesystem::copy_file(RACELOG_BINARY_DIR "/racelog-db", tool_);
    ::chmod(tool_.c_str(), 0755);
    ::chmod(bin_.dir().c_str(), 0755);
  }

  // std::nullopt when root cannot become the user nobody here.
  std::optional<ToolRun> run(const std::vector<std::string>& arguments) const {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      ::close(out[0]);
      if (running_as_root() &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(kCannotBecomeNobody);
      std::vector<char*> argv;
      std::string tool = tool_;
      argv.push_back(tool.data());
      std::vector<std::string> args = arguments;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ToolRun run;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (run.status == kCannotBecomeNobody && run.output.empty()) return std::nullopt;
    return run;
  }

 private:
  testing::ScratchDir bin_;
  std::string tool_;
};

// The bytes of a file and the times that a write would change.
struct FileState {
  std::vector<uint8_t> bytes;
  long long mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileState&) const = default;
};

FileState state_of(const std::string& path) {
  FileState f;
  f.bytes = testing::file_bytes(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    f.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    f.ctime_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
  }
  return f;
}

// Every occurrence of `from` in text replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class RacelogDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::file_exists(RACELOG_BINARY_DIR "/racelog-db"))
        << "build the racelog-db target first";
  }

  // The worksheet's set as the program leaves it: one record, weights 1.0
  // except the first, names "Post Position" and so on.
  void make_set(double first_weight) {
    RecordStore store(env, console);
    FileSetDef set = racelog_file_set();
    set.base_name = base.c_str();
    ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
    ASSERT_EQ(store.CREIFIL(set), 0);
    std::vector<uint8_t> record(378, 0);
    for (int r = 0; r < kRacelogFactorCount; ++r) {
      const double w = r == 0 ? first_weight : 1.0;
      std::memcpy(record.data() + kRacelogWeightOffset + 8 * r, &w, 8);
      const std::string name = r == 0 ? "Post Position" : "Factor " + std::to_string(r);
      std::memcpy(record.data() + kRacelogNameOffset + kRacelogNameSize * r, name.data(), name.size());
    }
    ASSERT_EQ(store.ADDREC(0, record.data()), 0);
    ASSERT_EQ(store.close_all_files(), 0);
  }

  // Every user may reach the set, so that a reader can be refused by the
  // files' own modes and by nothing above them.
  testing::ScratchDir dir{testing::directory_every_user_reaches()};
  std::string base = dir.path("racelog");
  PosixFileEnv env;
  testing::ScriptedConsole console;
};

// A data file of 2 GiB, sparse, whose header claims every slot, beside an
// index file of 2 GiB: verify reads them slot by slot and node by node
// through a few blocks, never whole, and finishes
// within 64 MiB of address space, reporting what it finds (every slot a
// zero record without its key, the entry count wrong). A sanitizer build
// cannot run in so little address space; it skips.
TEST_F(RacelogDb, VerifyOfAHugeSparseFileStaysInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#else
  make_set(1.0);
  const std::string dat = base + ".dat";
  std::filesystem::resize_file(dat, int64_t{1} << 31);
  std::filesystem::resize_file(base + ".idx", int64_t{1} << 31);  // the index file too, read by its nodes
  const int32_t end = 377 + 378 * ((INT32_MAX - 377) / 378 - 1);
  uint8_t bytes[8];
  put_i32(bytes, end);
  put_i32(bytes + 4, end);
  testing::patch_file(dat, 28,
                      {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]});
  const ToolRun limited = run_shell("ulimit -v 65536 && '" RACELOG_BINARY_DIR "/racelog-db' verify '" +
                                    dir.dir() + "' 2>&1 </dev/null");
  EXPECT_EQ(limited.status, 1) << limited.output.substr(0, 2000);
  EXPECT_NE(limited.output.find("racelog.dat: entry count is 1 but"), std::string::npos)
      << limited.output.substr(0, 2000);
  EXPECT_NE(limited.output.find("problems found"), std::string::npos);
#endif
}

// A data file of 2 GiB, sparse, whose header claims every slot and carries
// the update mark: verify, repair --yes (which rebuilds an index of
// 5,681,168 keys) and verify again finish within 256 MiB of address space
// with status 0 or 1, the checks included. With far less, the check that
// runs out of memory says so in one line and ends with status 2.
TEST_F(RacelogDb, VerifyAndRepairOfAHugeMarkedSetFinishWithin256MiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#else
  make_set(1.0);
  const std::string dat = base + ".dat";
  std::filesystem::resize_file(dat, int64_t{1} << 31);
  const int32_t end = 377 + 378 * ((INT32_MAX - 377) / 378 - 1);
  uint8_t bytes[8];
  put_i32(bytes, end);
  put_i32(bytes + 4, end);
  testing::patch_file(dat, 16, {kMarkUpdating});
  testing::patch_file(dat, 28,
                      {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]});
  const auto limited = [&](const char* kib, const std::string& arguments) {
    return run_shell(std::string("ulimit -v ") + kib + " && '" RACELOG_BINARY_DIR "/racelog-db' " +
                     arguments + " '" + dir.dir() + "' 2>&1 </dev/null");
  };
  const ToolRun before = limited("262144", "verify");
  EXPECT_EQ(before.status, 1) << before.output.substr(0, 2000);
  EXPECT_NE(before.output.find("racelog.dat: update mark is set"), std::string::npos)
      << before.output.substr(0, 2000);
  for (const char* command : {"repair --yes", "verify"}) {
    const ToolRun r = limited("262144", command);
    EXPECT_TRUE(r.status == 0 || r.status == 1)
        << command << ": " << r.status << "\n"
        << r.output.substr(r.output.size() > 2000 ? r.output.size() - 2000 : 0);
    EXPECT_EQ(r.output.find("out of memory"), std::string::npos) << command;
  }
  const ToolRun starved = limited("24576", "verify");
  EXPECT_EQ(starved.status, 2) << starved.output.substr(0, 2000);
  EXPECT_NE(
      starved.output.find("racelog-db: out of memory: the command could not finish within the memory this "
                          "process may use\n"),
      std::string::npos)
      << starved.output.substr(0, 2000);
#endif
}

TEST_F(RacelogDb, VerifiesASoundSet) {
  make_set(2.5);
  ToolRun r = run_tool("verify '" + dir.dir() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("is sound"), std::string::npos) << r.output;
  // Without DIR it looks in the current directory.
  r = run_tool("verify", dir.dir());
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(RacelogDb, ReportsDamage) {
  make_set(2.5);
  testing::patch_file(base + ".idx", 20, {2, 0, 0, 0});  // entry count of the index
  testing::patch_file(base + ".dat", 16, {0xFF});        // update mark
  const FileState dat = state_of(base + ".dat"), idx = state_of(base + ".idx");
  const ToolRun r = run_tool("verify '" + dir.dir() + "'");
  EXPECT_EQ(r.status, 1) << r.output;
  // Damage is looked at, never touched.
  EXPECT_EQ(run_tool("dump '" + dir.dir() + "'").status, 0);
  EXPECT_TRUE(state_of(base + ".dat") == dat);
  EXPECT_TRUE(state_of(base + ".idx") == idx);
  EXPECT_NE(r.output.find("racelog.idx index 0 (RACELOG_idx): entry count is 2 but the leaves hold 1 keys"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("racelog.dat: update mark is set (0xFF)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 problems found"), std::string::npos) << r.output;
}

TEST_F(RacelogDb, DumpsHeadersRecordsAndKeys) {
  make_set(2.5);
  const ToolRun r = run_tool("dump '" + dir.dir() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* expected : {
           "record length 378, extension size 2048",
           "entry count 1, logical end 755, physical end 2047",
           "record at 378 (flag byte 0x00)",
           "   0  weight 2.5          name \"Post Position\"",
           "  12  weight 1            name \"Factor 12\"",
           "key length 12, key type 0, duplicates 1, root node 512",
           "1 keys in key order:",
           "C0 04 00 00 00 00 00 00 00 00 01 7A  record 378",
       }) {
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;
  }
}

TEST_F(RacelogDb, MissingFilesAndUsage) {
  const struct {
    std::string arguments;
    int status;
    const char* expected;
  } cases[] = {
      {"verify '" + dir.dir() + "'", 2, "racelog.dat: cannot be opened: No such file or directory"},
      {"dump '" + dir.dir() + "'", 2, "racelog.dat: cannot be opened: No such file or directory"},
      {"--help", 0, "Usage: racelog-db verify [DIR]"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

// Standard output and standard error of one run, kept apart.
struct SplitRun {
  int status = -1;
  std::string out, err;
};

SplitRun run_split(const std::string& arguments, const std::string& in_dir = "") {
  testing::ScratchDir scratch;
  const std::string err = scratch.path("err");
  SplitRun r;
  const ToolRun out =
      run_shell((in_dir.empty() ? "" : "cd '" + in_dir + "' && ") + "'" RACELOG_BINARY_DIR "/racelog-db' " +
                arguments + " 2>'" + err + "' </dev/null");
  r.status = out.status;
  r.out = out.output;
  const std::vector<uint8_t> bytes = testing::file_bytes(err);
  r.err.assign(bytes.begin(), bytes.end());
  return r;
}

// A usage error is one line that names the fault and one that points to
// --help, on standard error, with status 2 and nothing on standard output.
TEST_F(RacelogDb, AUsageErrorIsOneLineAndAPointerToHelp) {
  const struct {
    const char* arguments;
    const char* line;
  } cases[] = {
      {"", "no command given"},
      {"check", "unknown command \"check\""},
      {"--bogus", "unknown option \"--bogus\""},
      {"verify a b", "too many arguments for verify (\"b\")"},
      {"import", "import needs the FILE to read"},
      {"import a b c", "too many arguments for import (\"c\")"},
      {"dump -x", "dump: unknown option \"-x\""},
      {"verify --yes", "verify: unknown option \"--yes\""},
      {"--help verify", "unexpected argument \"verify\" after --help"},
      {"--version x", "unexpected argument \"x\" after --version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const SplitRun r = run_split(c.arguments, dir.dir());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("racelog-db: ") + c.line + "\nTry 'racelog-db --help'.\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir()));
}

// COMMAND --help prints that command's part of the help and nothing else
// runs; "--" ends the options, so a directory may be named "-x".
TEST_F(RacelogDb, HelpPerCommandAndTheEndOfOptions) {
  const struct {
    const char* command;
    const char* usage;
    const char* describes;
  } cases[] = {
      {"verify", "Usage: racelog-db verify [DIR]\n\n  verify  checks", "never changes them"},
      {"dump", "Usage: racelog-db dump [DIR]\n\n  dump    prints", "never\n"},
      {"repair", "Usage: racelog-db repair [--yes] [DIR]\n\n  repair  runs", "take the set's lock"},
      {"export", "Usage: racelog-db export [DIR]\n\n  export  writes", "read-only"},
      {"import", "Usage: racelog-db import [DIR] FILE\n\n  import  stores", "factor;weight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    for (const std::string& args : {std::string(c.command) + " --help", std::string(c.command) + " x -h"}) {
      const SplitRun r = run_split(args, dir.dir());
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
      EXPECT_NE(r.out.find(c.describes), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << r.out;
      for (const char* other : {"verify", "dump", "repair", "export", "import"}) {
        if (std::string_view(other) == c.command) continue;
        EXPECT_EQ(r.out.find(std::string("racelog-db ") + other), std::string::npos) << other;
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir()));

  make_set(2.5);
  std::filesystem::create_directory(dir.path("-x"));
  for (const char* ext : {".dat", ".idx"})
    std::filesystem::copy_file(base + ext, dir.path("-x/racelog") + ext);
  const SplitRun r = run_split("verify -- -x", dir.dir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-x: the file set racelog is sound\n");
  EXPECT_EQ(run_split("verify -x", dir.dir()).status, 2);
}

// racelog-db with `arguments`, its standard output a pipe whose reader has
// gone: its status and standard error.
ToolRun run_into_closed_pipe(const std::vector<std::string>& arguments) {
  ToolRun run;
  int out[2], err[2];
  if (::pipe(out) != 0) return run;
  if (::pipe(err) != 0) return run;
  ::close(out[0]);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return run;
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    ::close(STDIN_FILENO);
    std::string tool = RACELOG_BINARY_DIR "/racelog-db";
    std::vector<std::string> args = arguments;
    std::vector<char*> argv{tool.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(err[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// Output that does not reach standard output (a full disk, a reader gone)
// is a failure of every command: status 2, with the system's reason.
TEST_F(RacelogDb, AWriteErrorOnStandardOutputIsStatusTwoWithTheReason) {
  make_set(2.5);
  const std::string table = dir.path("table.csv");
  ASSERT_EQ(
      run_shell("'" RACELOG_BINARY_DIR "/racelog-db' export '" + dir.dir() + "' > '" + table + "'").status,
      0);
  const std::vector<std::string> commands[] = {
      {"verify", dir.dir()},        {"dump", dir.dir()}, {"repair", dir.dir()}, {"export", dir.dir()},
      {"import", dir.dir(), table}, {"--help"},          {"--version"},         {"import", "--help"},
  };
  for (const std::vector<std::string>& c : commands) {
    std::string line;
    for (const std::string& a : c) line += " '" + a + "'";
    SCOPED_TRACE(line);
    const ToolRun full =
        run_shell("'" RACELOG_BINARY_DIR "/racelog-db'" + line + " 2>&1 >/dev/full </dev/null");
    EXPECT_EQ(full.status, 2) << full.output;
    EXPECT_EQ(full.output.rfind("racelog-db: ", 0), 0u) << full.output;
    EXPECT_NE(full.output.find("No space left on device"), std::string::npos) << full.output;
    const ToolRun gone = run_into_closed_pipe(c);
    EXPECT_EQ(gone.status, 2) << "killed by the signal, or the error missed: " << gone.output;
    EXPECT_EQ(gone.output.rfind("racelog-db: ", 0), 0u) << gone.output;
    EXPECT_NE(gone.output.find("Broken pipe"), std::string::npos) << gone.output;
  }
}

// A read-only copy of a sound set (a backup, say), looked at by a user who
// may only read it: the same answers as on the writable original, and not a
// byte or a time of either changes.
TEST_F(RacelogDb, AReadOnlyCopyReadsAsTheOriginalAndStaysUnchanged) {
  make_set(2.5);
  const Reader reader;
  testing::ScratchDir backup_dir{testing::directory_every_user_reaches()};
  const std::string copy = backup_dir.path("racelog");
  for (const char* ext : {".dat", ".idx"}) {
    std::filesystem::copy_file(base + ext, copy + ext);
    ASSERT_EQ(::chmod((copy + ext).c_str(), 0444), 0);
  }
  ASSERT_EQ(::chmod(backup_dir.dir().c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.dir().c_str(), 0755), 0);
  const FileState originals[2] = {state_of(base + ".dat"), state_of(base + ".idx")};
  const FileState copies[2] = {state_of(copy + ".dat"), state_of(copy + ".idx")};
  std::vector<std::pair<ToolRun, std::optional<ToolRun>>> runs;
  // export takes the set's lock and reads through the record layer, on
  // read-only handles.
  for (const char* command : {"verify", "dump", "export"})
    runs.emplace_back(run_tool(std::string(command) + " '" + dir.dir() + "'"),
                      reader.run({command, backup_dir.dir()}));
  ::chmod(backup_dir.dir().c_str(), 0700);  // so that the scratch directory can go
  for (const auto& [on_original, on_copy] : runs) {
    if (!on_copy) GTEST_SKIP() << "root cannot act as the user nobody here";
    EXPECT_EQ(on_original.status, 0) << on_original.output;
    EXPECT_EQ(on_copy->status, 0) << on_copy->output;
    EXPECT_EQ(replaced(on_copy->output, backup_dir.dir(), dir.dir()), on_original.output);
  }
  EXPECT_TRUE(state_of(base + ".dat") == originals[0]);
  EXPECT_TRUE(state_of(base + ".idx") == originals[1]);
  EXPECT_TRUE(state_of(copy + ".dat") == copies[0]);
  EXPECT_TRUE(state_of(copy + ".idx") == copies[1]);
}

// Files that cannot be read give the system's reason and exit status 2.
TEST_F(RacelogDb, FilesThatCannotBeReadGiveTheirReason) {
  make_set(2.5);
  ASSERT_EQ(::chmod(dir.dir().c_str(), 0755), 0);
  const std::string dat = base + ".dat", idx = base + ".idx";
  const struct {
    const char* what;
    std::function<void()> make;
    bool as_reader;
    const char* expected;
  } cases[] = {
      {"a missing index file", [&] { std::filesystem::remove(idx); }, false,
       "racelog.idx: cannot be opened: No such file or directory"},
      {"a directory in the data file's place",
       [&] {
         std::filesystem::remove(dat);
         std::filesystem::create_directory(dat);
       },
       false, "racelog.dat: cannot be opened: Is a directory"},
      // A FIFO is refused at once: it never blocks the tool.
      {"a FIFO in the data file's place",
       [&] {
         std::filesystem::remove(dat);
         ::mkfifo(dat.c_str(), 0600);
       },
       false, "racelog.dat: cannot be opened: Not a regular file"},
      {"a FIFO in the index file's place",
       [&] {
         std::filesystem::remove(idx);
         ::mkfifo(idx.c_str(), 0600);
       },
       false, "racelog.idx: cannot be opened: Not a regular file"},
      // Root's reader is nobody, kept out by the owner's mode; any other
      // user is kept out of a file of mode 0000, its own included.
      {"a data file its user may not read", [&] { ::chmod(dat.c_str(), running_as_root() ? 0600 : 0000); },
       true, "racelog.dat: cannot be opened: Permission denied"},
  };
  const std::vector<uint8_t> dat_bytes = testing::file_bytes(dat), idx_bytes = testing::file_bytes(idx);
  const Reader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dat);
    std::filesystem::remove_all(idx);
    testing::write_file_bytes(dat, dat_bytes);
    testing::write_file_bytes(idx, idx_bytes);
    ::chmod(dat.c_str(), 0644);
    ::chmod(idx.c_str(), 0644);
    c.make();
    for (const char* command : {"verify", "dump"}) {
      SCOPED_TRACE(command);
      std::optional<ToolRun> r;
      if (c.as_reader) {
        r = reader.run({command, dir.dir()});
        if (!r) GTEST_SKIP() << "root cannot act as the user nobody here";
      } else {
        r = run_tool(std::string(command) + " '" + dir.dir() + "'");
      }
      EXPECT_EQ(r->status, 2) << r->output;
      EXPECT_NE(r->output.find(c.expected), std::string::npos) << r->output;
    }
  }
}

// A set that a user may not make or change is refused with the file and
// the system's reason, status 2: a directory the user cannot write, files
// the user may only read (repair and import need to write them), and a file
// the user may not read at all (export only reads).
TEST_F(RacelogDb, FilesTheUserMayNotMakeOrChangeNameTheFileAndTheReason) {
  make_set(2.5);
  ASSERT_EQ(::chmod(dir.dir().c_str(), 0755), 0);
  const std::string table = dir.path("table.csv");
  ASSERT_EQ(
      run_shell("'" RACELOG_BINARY_DIR "/racelog-db' export '" + dir.dir() + "' > '" + table + "'").status,
      0);
  const std::string locked = dir.path("locked");
  std::filesystem::create_directory(locked);
  ::chmod(table.c_str(), 0644);
  const Reader reader;
  const mode_t own_only = running_as_root() ? 0600 : 0000;
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    mode_t dat, idx, directory;
    std::string expected;
  } cases[] = {
      {"import into a directory the user cannot write",
       {"import", locked, table},
       0644,
       0644,
       0555,
       "racelog-db: " + locked + ": racelog.dat cannot be made here: Permission denied\n"},
      {"repair of files the user may only read",
       {"repair", dir.dir()},
       0444,
       0444,
       0755,
       "racelog-db: " + dir.dir() +
           ": racelog.dat cannot be opened for reading and writing: Permission denied\n"},
      {"import into files the user may only read",
       {"import", dir.dir(), table},
       0444,
       0444,
       0755,
       "racelog-db: " + dir.dir() +
           ": racelog.dat cannot be opened for reading and writing: Permission denied\n"},
      {"export of an index file the user may not read",
       {"export", dir.dir()},
       0644,
       own_only,
       0755,
       "racelog-db: " + dir.dir() + ": racelog.idx cannot be opened for reading: Permission denied\n"},
  };
  const std::string dat = base + ".dat", idx = base + ".idx";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::chmod(dat.c_str(), c.dat);
    ::chmod(idx.c_str(), c.idx);
    ::chmod(locked.c_str(), c.directory);
    const FileState before[2] = {state_of(dat), state_of(idx)};
    const std::optional<ToolRun> r = reader.run(c.arguments);
    ::chmod(locked.c_str(), 0755);
    if (!r) GTEST_SKIP() << "root cannot act as the user nobody here";
    EXPECT_EQ(r->status, 2) << r->output;
    EXPECT_EQ(r->output, c.expected);
    EXPECT_TRUE(state_of(dat) == before[0]);
    EXPECT_TRUE(state_of(idx) == before[1]);
    EXPECT_TRUE(std::filesystem::is_empty(locked));
  }
}

}  // namespace
}  // namespace racelog::records
