// The real program killed at chosen writes (with SIGKILL, as a crash or a
// power cut would stop it) during the creation of its files, inside a save
// and while a rebuild loads the index; each time the next normal start
// reaches the worksheet, saves again, and leaves a set that racelog-db
// finds sound. And two programs on one set: the second is refused with a
// box and touches nothing.
//
// The kill comes from strace, attached to the running program (or, for the
// creation, to the tmux server that starts it), which sends SIGKILL in
// place of the chosen system call.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "e2e/support/tmux_session.h"
#include "e2e/support/worksheet_view.h"

extern char** environ;

namespace racelog::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kKilled = 128 + SIGKILL;  // the pane shell's status for a killed program

bool strace_available() { return run_command("command -v strace >/dev/null 2>&1").status == 0; }

std::optional<int> field_of(int pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::atoi(line.c_str() + name.size() + 1);
  return std::nullopt;
}

using test_support::poll;

// The process id of the racelog program running in the session's directory.
std::optional<int> program_in(const TmuxSession& s) {
  const fs::path dir = fs::canonical(s.dir());
  const fs::path binary = fs::canonical(TmuxSession::racelog_binary());
  std::optional<int> found;
  poll([&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code e1, e2;
      if (fs::read_symlink(entry.path() / "cwd", e1) == dir &&
          fs::read_symlink(entry.path() / "exe", e2) == binary) {
        found = std::stoi(name);
        return true;
      }
    }
    return false;
  });
  return found;
}

// strace attached to a process until stop(): it kills the process (with
// -f, also any process it starts later) at its n-th call of `call`, or,
// given a path, at its n-th call of `call` that names that path (as
// written, relative to the program's directory).
class KillAtCall {
 public:
  KillAtCall(int pid, const std::string& call, int n, bool children, const std::string& path = "")
      : pid_(pid) {
    const std::string inject = "inject=" + call + ":signal=KILL:when=" + std::to_string(n);
    const std::string trace = "trace=" + call;
    const std::string target = std::to_string(pid);
    std::vector<std::string> args = {"strace", "-qq", "-o",   "/dev/null", "-e",
                                     trace,    "-e",  inject, "-p",        target};
    if (children) args.insert(args.begin() + 1, "-f");
    if (!path.empty()) args.insert(args.end() - 2, {"-P", path});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&strace_, "strace", nullptr, nullptr, argv.data(), environ) != 0) strace_ = -1;
    // Attached once the process names its tracer.
    attached_ = strace_ > 0 && poll([&] { return field_of(pid_, "TracerPid").value_or(0) == strace_; });
  }
  ~KillAtCall() { stop(); }
  bool attached() const { return attached_; }
  // Detaches (if the process still lives) and waits for strace to end.
  void stop() {
    if (strace_ <= 0) return;
    ::kill(strace_, SIGTERM);
    int status;
    ::waitpid(strace_, &status, 0);
    strace_ = -1;
  }

 private:
  int pid_;
  pid_t strace_ = -1;
  bool attached_ = false;
};

class KilledInASave : public ::testing::TestWithParam<int> {};

// The save that moves the key (a new first weight): its writes are the
// update mark, the one leaf and the index header that the key's removal
// and addition changed, the record and the mark's clear.
TEST_P(KilledInASave, TheNextStartRepairsAndSavesAgain) {
  if (!TmuxSession::tmux_available() || !strace_available()) GTEST_SKIP() << "needs tmux and strace";
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  s.start();
  expect_worksheet(s, SheetView{});
  s.keys({"Left"});  // to the weight of "Post Position"
  s.type("2.5");
  s.keys({"Tab"});
  const std::optional<int> pid = program_in(s);
  ASSERT_TRUE(pid.has_value()) << "the program is not running";
  KillAtCall kill(*pid, "pwrite64", GetParam(), false);
  ASSERT_TRUE(kill.attached()) << "strace cannot attach here";
  s.keys({"F10"});
  EXPECT_EQ(s.exit_status(), kKilled);
  kill.stop();
  expect_next_start_repairs(s, "  1.0", "  2.5");
}

INSTANTIATE_TEST_SUITE_P(Writes, KilledInASave, ::testing::Values(2, 3, 4, 5));

class KilledInAnIndexLoad : public ::testing::TestWithParam<int> {};

// A rebuild that asks first (the record length differs), so the program
// can be caught before it writes: after the data file's walk (its mark,
// three free slots, its header) the index file is made (zeros, header),
// marked, and loaded (the leaf, the header).
TEST_P(KilledInAnIndexLoad, TheNextStartRebuildsAgainAndSaves) {
  if (!TmuxSession::tmux_available() || !strace_available()) GTEST_SKIP() << "needs tmux and strace";
  TmuxSession s;
  ASSERT_TRUE(store_first_run(s));
  poke(s.dir() / "racelog.dat", 4, 400 & 0xFF);
  poke(s.dir() / "racelog.dat", 5, 400 >> 8);
  s.start();
  s.wait_for_text("Use parameter file value? (y or n)>> ");
  const std::optional<int> pid = program_in(s);
  ASSERT_TRUE(pid.has_value()) << "the program is not running";
  KillAtCall kill(*pid, "pwrite64", GetParam(), false);
  ASSERT_TRUE(kill.attached()) << "strace cannot attach here";
  s.type("y");
  s.keys({"Enter"});
  EXPECT_EQ(s.exit_status(), kKilled);
  kill.stop();
  EXPECT_NE(read_store(s.dir()).update_mark, 0) << "the data file must still be marked";
  expect_next_start_repairs(s, "  1.0", "  1.0");
}

INSTANTIATE_TEST_SUITE_P(Writes, KilledInAnIndexLoad, ::testing::Values(9, 10, 11));

struct CreationKill {
  const char* call;
  int n;
  const char* path;    // "": any call
  bool data_in_place;  // what the kill leaves: the data file under its name (never the index)
};

void PrintTo(const CreationKill& k, std::ostream* os) { *os << k.call << " #" << k.n << " " << k.path; }

class KilledInTheCreation : public ::testing::TestWithParam<CreationKill> {};

// The creation writes the data file (zeros, header) and the index file
// (zeros, header) under temporary names, then renames the data file and
// the index file into place. The program is started by the session's tmux
// server, so strace follows that server to catch the program from its
// first call. A kill between the renames leaves the data file without its
// index: the next start rebuilds.
TEST_P(KilledInTheCreation, TheNextStartCreatesOrRebuildsAndSaves) {
  if (!TmuxSession::tmux_available() || !strace_available()) GTEST_SKIP() << "needs tmux and strace";
  TmuxSession s;
  start_first_run(s);
  const std::optional<int> pid = program_in(s);
  ASSERT_TRUE(pid.has_value()) << "the program is not running";
  const std::optional<int> shell = field_of(*pid, "PPid");
  ASSERT_TRUE(shell.has_value());
  const std::optional<int> server = field_of(*shell, "PPid");
  ASSERT_TRUE(server.has_value());
  s.keys({"Escape"});
  ASSERT_EQ(s.exit_status(), 0);
  fs::remove(s.dir() / "racelog.dat");
  fs::remove(s.dir() / "racelog.idx");

  KillAtCall kill(*server, GetParam().call, GetParam().n, true, GetParam().path);
  ASSERT_TRUE(kill.attached()) << "strace cannot attach here";
  s.start();
  EXPECT_EQ(s.exit_status(), kKilled);
  kill.stop();
  EXPECT_EQ(fs::exists(s.dir() / "racelog.dat"), GetParam().data_in_place);
  EXPECT_FALSE(fs::exists(s.dir() / "racelog.idx"));
  expect_next_start_repairs(s, "  1.0", "  1.0");
}

INSTANTIATE_TEST_SUITE_P(Calls, KilledInTheCreation,
                         ::testing::Values(CreationKill{"pwrite64", 2, "", false},
                                           CreationKill{"pwrite64", 4, "", false},
                                           // The renames, named by the file they put in place
                                           // (the pane's own mv would count otherwise).
                                           CreationKill{"renameat2", 1, "racelog.dat", false},
                                           CreationKill{"renameat2", 1, "racelog.idx", true}));

// Two programs in one directory (the second's files are links to the
// first's): the second shows its box and ends with status 1, never waits
// and never rebuilds; the first saves as usual.
TEST(TwoPrograms, TheSecondIsRefusedAndTheFirstSaves) {
  if (!TmuxSession::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession first;
  ASSERT_TRUE(store_first_run(first));
  first.start();
  expect_worksheet(first, SheetView{});

  TmuxSession second;
  fs::create_symlink(first.dir() / "racelog.dat", second.dir() / "racelog.dat");
  fs::create_symlink(first.dir() / "racelog.idx", second.dir() / "racelog.idx");
  const StoredSet before = read_store(first.dir());
  second.start();
  const PaneScreen screen =
      second.wait_for_text("File set <racelog> is in use by another program.  Press a key");
  EXPECT_EQ(box_at(screen).text, "File set <racelog> is in use by another program.  Press a key");
  second.keys({"Enter"});
  EXPECT_EQ(second.exit_status(), 1);
  second.expect_terminal_restored();
  EXPECT_EQ(read_store(first.dir()).first_record, before.first_record);

  first.keys({"Left"});
  first.type("3");
  first.keys({"Tab"});
  end_run(first, "F10");
  EXPECT_EQ(read_store(first.dir()).weight(0), 3.0);
  const CommandResult verify = verify_store(first.dir());
  EXPECT_EQ(verify.status, 0) << verify.output;
}

}  // namespace
}  // namespace racelog::e2e
