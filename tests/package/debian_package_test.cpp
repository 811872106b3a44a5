// The Debian package, made by CPack from this build into a scratch
// directory: what it holds, that both programs run from it unpacked (it is
// never installed on the machine), and what lintian says of it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace racelog::package {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
  int status = -1;
  std::string output;  // standard output (and standard error when the command sends it there)
};

CommandResult run(const std::string& command) {
  CommandResult r;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The time the package's files carry: as tools/package takes it from the
// last commit, any fixed time here.
constexpr long long kSourceDateEpoch = 1798761600;  // 2027-01-01 00:00:00 UTC

// The package made by CPack from this build into `dir`, as tools/package
// makes it (SOURCE_DATE_EPOCH set).
CommandResult make_package(const fs::path& dir) {
  return run("SOURCE_DATE_EPOCH=" + std::to_string(kSourceDateEpoch) + " " + quoted(RACELOG_CPACK) +
             " -G DEB --config " + quoted(RACELOG_BINARY_DIR "/CPackConfig.cmake") + " -B " +
             quoted(dir.string()) + " 2>&1");
}

// One package per test program, made once into a scratch directory.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new fs::path(fs::temp_directory_path() / ("racelog-package-" + std::to_string(::getpid())));
    fs::remove_all(*scratch_);
    fs::create_directories(*scratch_);
    made_ = new CommandResult(make_package(*scratch_));
    arch_ = new std::string(trimmed(run("dpkg --print-architecture").output));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*scratch_);
    delete scratch_;
    delete made_;
    delete arch_;
  }
  void SetUp() override { ASSERT_EQ(made_->status, 0) << made_->output; }

  static fs::path deb() { return *scratch_ / ("racelog_2.0-1_" + *arch_ + ".deb"); }

  static fs::path* scratch_;
  static CommandResult* made_;
  static std::string* arch_;
};

fs::path* DebianPackage::scratch_ = nullptr;
CommandResult* DebianPackage::made_ = nullptr;
std::string* DebianPackage::arch_ = nullptr;

TEST_F(DebianPackage, HoldsBothProgramsTheirPagesTheCopyrightAndTheChangelog) {
  ASSERT_TRUE(fs::is_regular_file(deb())) << deb() << "\n" << made_->output;
  // Mode and path of every member, in the archive's order.
  const CommandResult list = run("dpkg-deb -c " + quoted(deb().string()) + " | awk '{print $1, $2, $6}'");
  ASSERT_EQ(list.status, 0);
  EXPECT_EQ(list.output,
            "drwxr-xr-x root/root ./usr/\n"
            "drwxr-xr-x root/root ./usr/bin/\n"
            "-rwxr-xr-x root/root ./usr/bin/racelog\n"
            "-rwxr-xr-x root/root ./usr/bin/racelog-db\n"
            "drwxr-xr-x root/root ./usr/share/\n"
            "drwxr-xr-x root/root ./usr/share/doc/\n"
            "drwxr-xr-x root/root ./usr/share/doc/racelog/\n"
            "-rw-r--r-- root/root ./usr/share/doc/racelog/README.md.gz\n"
            "-rw-r--r-- root/root ./usr/share/doc/racelog/changelog.Debian.gz\n"
            "-rw-r--r-- root/root ./usr/share/doc/racelog/copyright\n"
            "drwxr-xr-x root/root ./usr/share/doc/racelog/examples/\n"
            "-rw-r--r-- root/root ./usr/share/doc/racelog/examples/weights.csv\n"
            "drwxr-xr-x root/root ./usr/share/man/\n"
            "drwxr-xr-x root/root ./usr/share/man/man1/\n"
            "-rw-r--r-- root/root ./usr/share/man/man1/racelog-db.1.gz\n"
            "-rw-r--r-- root/root ./usr/share/man/man1/racelog.1.gz\n");

  const auto field = [&](const char* name) {
    return trimmed(run("dpkg-deb -f " + quoted(deb().string()) + " " + name).output);
  };
  EXPECT_EQ(field("Package"), "racelog");
  EXPECT_EQ(field("Version"), "2.0-1");
  EXPECT_EQ(field("Architecture"), *arch_);
  // Computed by dpkg-shlibdeps from the programs as linked: the worksheet's
  // terminal library and the C and C++ runtimes, each with a version.
  const std::string depends = field("Depends");
  for (const char* library : {"libc6 (>= ", "libncursesw6 (>= ", "libtinfo6 (>= ", "libstdc++6 (>= "})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
}

TEST_F(DebianPackage, BothProgramsRunFromTheUnpackedTree) {
  const fs::path root = *scratch_ / "root";
  const CommandResult unpacked =
      run("dpkg-deb -x " + quoted(deb().string()) + " " + quoted(root.string()) + " 2>&1");
  ASSERT_EQ(unpacked.status, 0) << unpacked.output;
  const struct {
    const char* program;
    const char* version;
  } programs[] = {{"racelog", "racelog 2.0\n"}, {"racelog-db", "racelog-db 2.0\n"}};
  for (const auto& p : programs) {
    const CommandResult r =
        run(quoted((root / "usr/bin" / p.program).string()) + " --version 2>&1 </dev/null");
    EXPECT_EQ(r.status, 0) << p.program << ": " << r.output;
    EXPECT_EQ(r.output, std::string(p.version) +
                            "Copyright (c) 2026-2027 The RACELOG developers\n"
                            "License: MIT <https://opensource.org/licenses/MIT>.\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY.\n");
  }
  // The manual pages and the changelog, compressed as Debian wants them:
  // gzip -9 without a file name or time stamp in the header.
  for (const char* doc : {"usr/share/man/man1/racelog.1.gz", "usr/share/man/man1/racelog-db.1.gz",
                          "usr/share/doc/racelog/changelog.Debian.gz"}) {
    SCOPED_TRACE(doc);
    std::ifstream in(root / doc, std::ios::binary);
    std::vector<unsigned char> head(10);
    in.read(reinterpret_cast<char*>(head.data()), 10);
    ASSERT_EQ(in.gcount(), 10);
    EXPECT_EQ(head[0], 0x1F);
    EXPECT_EQ(head[1], 0x8B);
    EXPECT_EQ(head[3] & 0x08, 0) << "a file name is stored";
    EXPECT_EQ(head[4] | head[5] | head[6] | head[7], 0) << "a time stamp is stored";
    EXPECT_EQ(head[8], 2) << "not compressed with -9";
  }
  const CommandResult changelog =
      run("gzip -dc " + quoted((root / "usr/share/doc/racelog/changelog.Debian.gz").string()));
  EXPECT_EQ(changelog.output.rfind("racelog (2.0-1) ", 0), 0u) << changelog.output;
  const CommandResult page = run("LC_ALL=C MANWIDTH=200 man -l " +
                                 quoted((root / "usr/share/man/man1/racelog-db.1.gz").string()) + " 2>&1");
  EXPECT_NE(page.output.find("racelog-db import [dir] file"), std::string::npos) << page.output;
}

// lintian finds no error and no warning; a first upload that closes no bug
// report is what this package is.
TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarning) {
  if (run("command -v lintian >/dev/null").status != 0) GTEST_SKIP() << "lintian is not installed";
  // lintian leaves a file of its own in the temporary directory: it goes
  // into the scratch directory, which the suite removes.
  const fs::path lintian_tmp = *scratch_ / "lintian-tmp";
  fs::create_directories(lintian_tmp);
  const CommandResult r = run("TMPDIR=" + quoted(lintian_tmp.string()) +
                              " lintian --fail-on warning --suppress-tags initial-upload-closes-no-bugs " +
                              quoted(deb().string()) + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* level : {"E: ", "W: "}) {
    EXPECT_EQ(r.output.find(std::string("\n") + level), std::string::npos) << r.output;
    EXPECT_NE(r.output.rfind(level, 0), 0u) << r.output;
  }
}

// Made again from the same build, the package is the same to the byte, and
// every file and directory in it carries the time SOURCE_DATE_EPOCH names.
TEST_F(DebianPackage, MadeTwiceItIsTheSameToTheByte) {
  const fs::path again = *scratch_ / "again";
  fs::create_directories(again);
  const CommandResult made = make_package(again);
  ASSERT_EQ(made.status, 0) << made.output;
  const fs::path second = again / deb().filename();
  const CommandResult sums =
      run("sha256sum < " + quoted(deb().string()) + " && sha256sum < " + quoted(second.string()));
  ASSERT_EQ(sums.status, 0);
  const std::string first_sum = sums.output.substr(0, sums.output.find('\n'));
  EXPECT_EQ(sums.output, first_sum + "\n" + first_sum + "\n");
  const CommandResult times = run("dpkg-deb --fsys-tarfile " + quoted(deb().string()) +
                                  " | TZ=UTC tar -tv --full-time | awk '{print $4, $5}' | sort -u");
  EXPECT_EQ(times.output, "2027-01-01 00:00:00\n");
}

// Both programs are built with the flags dpkg-buildflags gives: the
// fortified C library calls and the stack protector are in them, and their
// relocations are read-only once loaded.
TEST_F(DebianPackage, TheProgramsAreHardened) {
  const fs::path root = *scratch_ / "hardened";
  ASSERT_EQ(run("dpkg-deb -x " + quoted(deb().string()) + " " + quoted(root.string())).status, 0);
  for (const char* program : {"usr/bin/racelog", "usr/bin/racelog-db"}) {
    SCOPED_TRACE(program);
    const std::string path = quoted((root / program).string());
    const std::string symbols = run("nm -D " + path).output;
    EXPECT_NE(symbols.find("_chk@"), std::string::npos) << "no fortified call:\n" << symbols;
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << "no stack protector";
    const std::string headers = run("readelf -lW " + path).output;
    EXPECT_NE(headers.find("GNU_RELRO"), std::string::npos);
    EXPECT_NE(run("readelf -dW " + path).output.find("BIND_NOW"), std::string::npos);
  }
}

// The manual pages in the package carry the date of the source: that of
// the last commit.
TEST_F(DebianPackage, TheManualPagesCarryTheDateOfTheLastCommit) {
  const CommandResult date = run("git -C " + quoted(RACELOG_SOURCE_DIR) + " log -1 --format=%cs 2>/dev/null");
  if (date.status != 0 || date.output.empty()) GTEST_SKIP() << "not a git checkout";
  const fs::path root = *scratch_ / "dated";
  ASSERT_EQ(run("dpkg-deb -x " + quoted(deb().string()) + " " + quoted(root.string())).status, 0);
  for (const char* page : {"racelog.1.gz", "racelog-db.1.gz"}) {
    SCOPED_TRACE(page);
    const std::string head =
        run("gzip -dc " + quoted((root / "usr/share/man/man1" / page).string()) + " | head -n 1").output;
    EXPECT_NE(head.find(" 1 \"" + trimmed(date.output) + "\" \"RACELOG 2.0\""), std::string::npos) << head;
  }
}

}  // namespace
}  // namespace racelog::package
