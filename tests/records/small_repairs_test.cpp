// Smaller things a start looks after: the temporaries of a creation that
// stopped part-way go at any open that holds the lock, not only at the
// next creation; a rebuilt index file keeps the permissions it had.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "records/rebuild/rebuild.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fs = std::filesystem;

class SmallRepairs : public ::testing::Test, protected RecordFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(store.CREIFIL(set), 0);
    ASSERT_EQ(store.ADDREC(0, racelog_record(1.0).data()), 0);
    restart();
    ASSERT_EQ(init(), 0);
  }
};

TEST_F(SmallRepairs, StaleTemporariesGoAtAnOpen) {
  write_file_bytes(dir.path("racelog.da~"), {1, 2, 3});
  write_file_bytes(dir.path("racelog.id~"), file_bytes(idx()));
  ASSERT_EQ(store.OPNIFIL(set), 0);
  EXPECT_FALSE(fs::exists(dir.path("racelog.da~")));
  EXPECT_FALSE(fs::exists(dir.path("racelog.id~")));
}

TEST_F(SmallRepairs, ATemporaryThatIsNoRegularFileStays) {
  ASSERT_EQ(::mkfifo(dir.path("racelog.id~").c_str(), 0600), 0);
  ASSERT_EQ(store.OPNIFIL(set), 0);
  EXPECT_TRUE(fs::exists(dir.path("racelog.id~")));
}

TEST_F(SmallRepairs, ARebuiltIndexFileKeepsItsPermissions) {
  for (const fs::perms bits : {fs::perms(0644), fs::perms(0640)}) {
    fs::permissions(idx(), bits);
    patch_file(dat(), 16, {kMarkRebuilding});
    console.input.assign(4, "y");
    ASSERT_EQ(RBLIFIL(layer_of(store), set), 0);
    EXPECT_EQ(fs::status(idx()).permissions() & fs::perms::all, bits);
    EXPECT_TRUE(problems().empty());
  }
}

}  // namespace
}  // namespace racelog::records::testing
