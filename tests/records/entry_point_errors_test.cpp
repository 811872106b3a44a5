// What each entry point of the record layer leaves behind when it fails: the
// code it returns, and the error variables (isam_error_code, isam_error_file,
// file_error_code) as its caller finds them afterwards.

#include <gtest/gtest.h>

#include <functional>

#include "records/file/file_errors.h"
#include "records/record/record_errors.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;
namespace re = record_error;

struct EntryCase {
  const char* name;
  // Prepares the fixture and makes the one failing call; returns its result.
  std::function<int(RecordFixture&)> call;
  int code;             // returned, and left in isam_error_code
  int file;             // left in isam_error_file
  int file_error_code;  // left in the file level's variable
};

// A set created and closed, so that the files are on disk and the layer is
// initialised with nothing open.
int created(RecordFixture& f) {
  EXPECT_EQ(f.init(), 0);
  EXPECT_EQ(f.store.CREIFIL(f.set), 0);
  EXPECT_EQ(f.store.close_file_set(f.set), 0);
  return 0;
}

// A set created and left open.
int opened(RecordFixture& f) {
  EXPECT_EQ(f.init(), 0);
  EXPECT_EQ(f.store.CREIFIL(f.set), 0);
  return 0;
}

TEST(EntryPointErrors, EachFailureLeavesItsCodeAndFile) {
  const EntryCase cases[] = {
      {"INTISAM bad buffers", [](RecordFixture& f) { return f.store.INTISAM(2, 6, 4); },
       fe::kBadInitArguments, 0, fe::kBadInitArguments},
      {"INTISAM too many files", [](RecordFixture& f) { return f.store.INTISAM(10, 81, 4); },
       re::kTooManyFiles, 0, 0},
      {"INTISAM twice",
       [](RecordFixture& f) {
         EXPECT_EQ(f.init(), 0);
         return f.init();
       },
       fe::kAlreadyInitialised, 0, fe::kAlreadyInitialised},
      {"OPNIFIL uninitialised", [](RecordFixture& f) { return f.store.OPNIFIL(f.set); },
       fe::kNotInitialised, 0, 0},
      {"OPNIFIL missing files",
       [](RecordFixture& f) {
         EXPECT_EQ(f.init(), 0);
         return f.store.OPNIFIL(f.set);
       },
       fe::kCannotOpen, 0, 0},
      {"OPNIFIL set locked",
       [](RecordFixture& f) {
         created(f);
         f.env.arm_next(FileOp::Lock, Fault::Refuse);
         return f.store.OPNIFIL(f.set);
       },
       fe::kSetInUse, 0, 0},
      {"CREIFIL uninitialised", [](RecordFixture& f) { return f.store.CREIFIL(f.set); },
       fe::kNotInitialised, 0, 0},
      {"CREIFIL data exists",
       [](RecordFixture& f) {
         created(f);
         return f.store.CREIFIL(f.set);
       },
       fe::kDataExists, 0, 0},
      {"CREIFIL data create fails",
       [](RecordFixture& f) {
         EXPECT_EQ(f.init(), 0);
         f.env.arm(FileOp::Create, f.env.calls(FileOp::Create) + 1);
         return f.store.CREIFIL(f.set);
       },
       fe::kCannotCreateData, 0, fe::kCannotCreateData},
      {"FRSREC not open",
       [](RecordFixture& f) {
         opened(f);
         return f.store.FRSREC(7, nullptr);
       },
       fe::kNotOpen, 7, fe::kNotOpen},
      {"FRSREC no buffer",
       [](RecordFixture& f) {
         opened(f);
         return f.store.FRSREC(0, nullptr);
       },
       fe::kNoBuffer, 0, 0},
      {"FRSREC empty data file",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r{};
         return f.store.FRSREC(0, r.data());
       },
       re::kNoRecord, 0, fe::kShortRead},
      {"FRSREC empty index",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r{};
         return f.store.FRSREC(1, r.data());
       },
       re::kNoRecord, 1, 0},
      {"ADDREC delete mark",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         r[0] = 0xff;
         return f.store.ADDREC(0, r.data());
       },
       re::kDeleteMarked, 0, 0},
      {"ADDREC on an index",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         return f.store.ADDREC(1, r.data());
       },
       fe::kWrongFileType, 1, 0},
      {"ADDREC data write fails",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         f.env.arm_next(FileOp::Write);
         return f.store.ADDREC(0, r.data());
       },
       fe::kShortWrite, 0, fe::kShortWrite},
      {"ADDREC flush fails",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         f.env.arm_next(FileOp::Flush);
         return f.store.ADDREC(0, r.data());
       },
       fe::kShortWrite, 0, fe::kShortWrite},
      {"RWTREC no current record",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         return f.store.RWTREC(0, r.data());
       },
       re::kNoCurrentRecord, 0, 0},
      {"RWTREC write fails",
       [](RecordFixture& f) {
         opened(f);
         RacelogRecord r = racelog_record(2.0);
         EXPECT_EQ(f.store.ADDREC(0, r.data()), 0);
         RacelogRecord w = racelog_record(3.0);
         f.env.arm_next(FileOp::Write);
         return f.store.RWTREC(0, w.data());
       },
       fe::kShortWrite, 1, fe::kShortWrite},
      {"RBLIFIL uninitialised", [](RecordFixture& f) { return f.store.RBLIFIL(f.set); },
       fe::kNotInitialised, 0, 0},
      {"RBLIFIL missing data file",
       [](RecordFixture& f) {
         EXPECT_EQ(f.init(), 0);
         return f.store.RBLIFIL(f.set);
       },
       fe::kCannotOpen, 0, 0},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFixture f;
    const int code = c.call(f);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(f.store.isam_error_code(), c.code);
    EXPECT_EQ(f.store.isam_error_file(), c.file);
    EXPECT_EQ(f.store.layer().file_error_code, c.file_error_code);
  }
}

}  // namespace
}  // namespace racelog::records::testing
