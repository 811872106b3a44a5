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

// One package per test program, made once into a scratch directory.
class DebianPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new fs::path(fs::temp_directory_path() / ("racelog-package-" + std::to_string(::getpid())));
    fs::remove_all(*scratch_);
    fs::create_directories(*scratch_);
    const CommandResult made = run(quoted(RACELOG_CPACK) + " -G DEB --config " +
                                   quoted(RACELOG_BINARY_DIR "/CPackConfig.cmake") + " -B " +
                                   quoted(scratch_->string()) + " 2>&1");
    made_ = new CommandResult(made);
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
            "-rw-r--r-- root/root ./usr/share/doc/racelog/changelog.Debian.gz\n"
            "-rw-r--r-- root/root ./usr/share/doc/racelog/copyright\n"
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
  const CommandResult unpacked = run("dpkg-deb -x " + quoted(deb().string()) + " " + quoted(root.string()) + " 2>&1");
  ASSERT_EQ(unpacked.status, 0) << unpacked.output;
  const struct {
    const char* program;
    const char* version;
  } programs[] = {{"racelog", "racelog 2.0\n"}, {"racelog-db", "racelog-db 2.0\n"}};
  for (const auto& p : programs) {
    const CommandResult r = run(quoted((root / "usr/bin" / p.program).string()) + " --version 2>&1 </dev/null");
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

TEST_F(DebianPackage, LintianFindsNoError) {
  if (run("command -v lintian >/dev/null").status != 0) GTEST_SKIP() << "lintian is not installed";
  // lintian leaves a file of its own in the temporary directory: it goes
  // into the scratch directory, which the suite removes.
  const fs::path lintian_tmp = *scratch_ / "lintian-tmp";
  fs::create_directories(lintian_tmp);
  const CommandResult r = run("TMPDIR=" + quoted(lintian_tmp.string()) + " lintian --fail-on error " +
                              quoted(deb().string()) + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("\nE: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.rfind("E: ", 0), 0u) << r.output;
}

}  // namespace
}  // namespace racelog::package
