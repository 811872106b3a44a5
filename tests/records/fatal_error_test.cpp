// The stop for internal faults: the program's clean-up first, then the line
// on standard output, then a failing exit status.

#include "records/file/fatal_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "records/file/posix_file_env.h"
#include "records/record/layer_state.h"
#include "records/support/layer_fixture.h"

namespace racelog::records {
namespace {

TEST(FatalErrorDeathTest, RestoresFirstThenPrintsAndExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PosixFileEnv env;
  testing::ScriptedConsole console;
  LayerState layer(env, console);
  layer.before_fatal_exit = [] { std::printf("[terminal restored]"); };
  // Standard output goes to standard error, where the death test reads it.
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        fatal_error(layer, 206);
      },
      ::testing::ExitedWithCode(1), "\\[terminal restored\\]\nstore fatal error #206\\.$");
  LayerState bare(env, console);  // no clean-up registered
  EXPECT_EXIT(
      {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        fatal_error(bare, 222);
      },
      ::testing::ExitedWithCode(1), "\nstore fatal error #222\\.$");
}

}  // namespace
}  // namespace racelog::records
