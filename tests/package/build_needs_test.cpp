// What the build needs: configured as tools/run configures it, without the
// tests and benchmarks, it looks for neither GoogleTest nor Google
// Benchmark nor the benchmarks' peers, and still makes both programs; with
// them, it needs GoogleTest.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace racelog::package {
namespace {

namespace fs = std::filesystem;

struct Configured {
  int status = -1;
  std::string output;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// cmake configures the source into `dir` with `options`, each package the
// tests use made unfindable.
Configured configure(const fs::path& dir, const std::string& options) {
  const std::string command =
      quoted(RACELOG_CMAKE) + " -S " + quoted(RACELOG_SOURCE_DIR) + " -B " + quoted(dir.string()) +
      " -G Ninja " + options +
      " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
      " -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON 2>&1";
  Configured c;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return c;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) c.output.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return c;
}

TEST(BuildNeeds, WithoutTheTestsNoTestPackageIsNeeded) {
  const fs::path scratch = fs::temp_directory_path() / ("racelog-needs-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  const Configured bare = configure(scratch / "bare", "-DRACELOG_TESTS=OFF");
  EXPECT_EQ(bare.status, 0) << bare.output;
  std::ifstream in(scratch / "bare" / "build.ninja");
  const std::string ninja((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* target : {"build racelog:", "build racelog-db:"})
    EXPECT_NE(ninja.find(target), std::string::npos) << target;
  EXPECT_EQ(ninja.find("gtest"), std::string::npos) << "a test is still built";
  EXPECT_EQ(ninja.find("benchmark"), std::string::npos) << "a benchmark is still built";

  const Configured full = configure(scratch / "full", "-DRACELOG_TESTS=ON");
  EXPECT_NE(full.status, 0) << "the tests were configured without GoogleTest";
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace racelog::package
