// Runs the built racelog-db on file sets made by the layer.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/file/endian.h"
#include "records/record/file_set_def.h"
#include "records/file/posix_file_env.h"
#include "records/store/record_store.h"
#include "records/support/layer_fixture.h"
#include "records/support/scratch_dir.h"

namespace racelog::records {
namespace {

struct ToolRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

ToolRun run_tool(const std::string& arguments, const std::string& in_dir = "") {
  const std::string command = (in_dir.empty() ? "" : "cd '" + in_dir + "' && ") + "'" RACELOG_BINARY_DIR
                              "/racelog-db' " + arguments + " 2>&1 </dev/null";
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

class RacelogDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::file_exists(RACELOG_BINARY_DIR "/racelog-db")) << "build the racelog-db target first";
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

  testing::ScratchDir dir;
  std::string base = dir.path("racelog");
  PosixFileEnv env;
  testing::ScriptedConsole console;
};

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
  const ToolRun r = run_tool("verify '" + dir.dir() + "'");
  EXPECT_EQ(r.status, 1) << r.output;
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
      {"verify '" + dir.dir() + "'", 1, "racelog.dat: cannot be opened"},
      {"dump '" + dir.dir() + "'", 1, "racelog.dat: cannot be opened"},
      {"--help", 0, "Usage: racelog-db verify [DIR]"},
      {"", 2, "Usage:"},
      {"check", 2, "unknown command \"check\""},
      {"verify a b", 2, "Usage:"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run_tool(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.arguments << "\n" << r.output;
  }
}

}  // namespace
}  // namespace racelog::records
