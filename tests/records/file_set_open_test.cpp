// Opening and creating file sets: missing, half-made, damaged and crafted
// files, definitions the layer refuses, and the choice of file numbers.

#include "records/record/file_set_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "records/file/file_env_wrapper.h"
#include "records/file/file_errors.h"
#include "records/record/record_errors.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

namespace fe = file_error;
namespace re = record_error;

// The fixture is held as a member, so a test can reach its store, env and file paths as f. After
// f.restart() the tests call f.init() again before the next open or create, as SetUp does for the
// first.
class FileSetOpen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(f.init(), 0); }

  // Makes the program's set on disk with one record, and closes it again.
  void make_set() {
    // CREIFIL leaves the set open, so the record can be added at once. The restart then closes the
    // files, and the init makes the store ready for the open under test.
    ASSERT_EQ(f.store.CREIFIL(f.set), 0);
    RacelogRecord r = racelog_record(1.0);
    ASSERT_EQ(f.store.ADDREC(0, r.data()), 0);
    f.restart();
    ASSERT_EQ(f.init(), 0);
  }

  // Checks the three places where an open leaves traces: the slot states, the marks of files
  // opened for a set, and the lock handles. A refused open that closed its files but kept the
  // set's lock would pass the first two loops and fail the third.
  void expect_nothing_open() {
    for (const FileControl& slot : layer_of(f.store).slots) EXPECT_EQ(slot.state, FileState::Closed);
    for (bool mark : layer_of(f.store).records.opened_by_set) EXPECT_FALSE(mark);
    for (const DataFileEntry& data : layer_of(f.store).records.data) EXPECT_EQ(data.lock_handle, -1);
  }

  RecordFixture f;
};

// The data file has number 0 and is opened first. With both files missing, the error therefore
// names file 0 and not the index, file 1.
TEST_F(FileSetOpen, NoFilesGives12ForTheDataFile) {
  EXPECT_EQ(f.store.OPNIFIL(f.set), fe::kCannotOpen);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  EXPECT_EQ(f.set.current_data_file_number, -1);
  expect_nothing_open();
}

// Here the data file opens and the index does not, so the open has to undo its first half before
// it answers.
TEST_F(FileSetOpen, MissingIndexGives12ForTheIndexAndClosesTheDataFile) {
  make_set();
  ASSERT_EQ(std::remove(f.idx().c_str()), 0);
  // Counted after make_set, whose restart closes files too; the difference taken below is then the
  // failed open's own closes.
  const long closes = f.env.calls(FileOp::Close);
  EXPECT_EQ(f.store.OPNIFIL(f.set), fe::kCannotOpen);
  EXPECT_EQ(f.store.isam_error_file(), 1);
  EXPECT_EQ(f.set.current_data_file_number, -1);
  expect_nothing_open();
  EXPECT_EQ(f.env.calls(FileOp::Close) - closes, 1);  // the data file's handle
}

// A call's result carries what the layer's variables say just after it: the
// code, the file it concerns and, for a failure, the system's reason; a
// call that succeeds carries no reason, even while the env still holds the
// last one.
TEST_F(FileSetOpen, ResultCarriesTheCodeTheFileAndTheSystemsReason) {
  make_set();
  const struct Case {
    const char* what;
    bool data_file;  // else the index file is the one in the way
    int16_t file;
  } cases[] = {
      {"the data file is a directory", true, 0},
      {"the index file is a directory", false, 1},
  };
  // Both cases run on the same set. Each puts its file back, proves that the set opens again, and
  // closes it before the next one starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.data_file ? f.dat() : f.idx();
    const std::string kept = name + ".kept";
    ASSERT_EQ(std::rename(name.c_str(), kept.c_str()), 0);
    // A directory under the file's name refuses to be opened for writing or read with EISDIR,
    // whatever rights the user has, so the expected reason is the same even when the tests run as
    // root. The real file waits under the .kept name.
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    const StoreResult failed = f.store.OPNIFIL(f.set);
    EXPECT_NE(failed.code, 0);
    EXPECT_FALSE(failed.ok());
    // The result has to agree with the layer's variables straight after the call, before another
    // call on the store can change them.
    EXPECT_EQ(failed.code, f.store.isam_error_code());
    EXPECT_EQ(failed.file, c.file);
    EXPECT_EQ(failed.file, f.store.isam_error_file());
    EXPECT_EQ(failed.reason, std::strerror(EISDIR));
    EXPECT_EQ(failed.reason, f.store.last_system_failure());
    ASSERT_EQ(::rmdir(name.c_str()), 0);
    ASSERT_EQ(std::rename(kept.c_str(), name.c_str()), 0);

    // The env's last failure is still EISDIR from the refused open, so an empty reason here shows
    // that a result does not simply copy whatever the env holds.
    const StoreResult opened = f.store.OPNIFIL(f.set);
    EXPECT_EQ(opened.code, 0);
    EXPECT_TRUE(opened.ok());
    EXPECT_EQ(opened.reason, "");
    EXPECT_EQ(f.store.last_system_failure(), std::strerror(EISDIR));
    f.restart();
    ASSERT_EQ(f.init(), 0);
  }
}

// An env whose flushes fail (ENOSPC), and whose closes close the file but
// answer that they failed (EIO).
class FlushesAndClosesFail : public FileEnvWrapper {
 public:
  using FileEnvWrapper::FileEnvWrapper;
  // Answers without calling the target, so the first flush of a creation fails although its writes
  // went through.
  SystemAnswer flush(int /*handle*/) override { return SystemAnswer{-1, ENOSPC}; }
  // The target's close runs first, so no handle leaks and the cleanup can go on to delete the
  // files. The answer is a failure all the same, with a reason different from that of flush, so a
  // test can tell which call a reason came from.
  SystemAnswer close(int handle) override {
    (void)target().close(handle);
    return SystemAnswer{-1, EIO};
  }
};

// A failure carries the reason of the call that failed, not that of a
// later call of its cleanup that failed too.
TEST_F(FileSetOpen, ResultCarriesTheReasonOfTheCallThatFailed) {
  // This store is separate from f.store and runs on the same real files through the failing env.
  // It therefore needs its own INTISAM before it can create f.set.
  FlushesAndClosesFail env(f.posix);
  ScriptedConsole console;
  RecordStore store(env, console);
  ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
  const StoreResult failed = store.CREIFIL(f.set);
  // The failed flush is reported as a short write of the data file, file 0. ENOSPC can only come
  // from flush here, and EIO from close.
  EXPECT_EQ(failed.code, fe::kShortWrite);
  EXPECT_EQ(failed.file, 0);
  EXPECT_EQ(failed.reason, std::strerror(ENOSPC));
  // The closes of the half-made files after it failed as well: theirs is
  // the last reason the system gave.
  EXPECT_EQ(store.last_system_failure(), std::strerror(EIO));
  // A close that answers failure must not stop the cleanup: the half-made data file is still
  // deleted.
  EXPECT_FALSE(f.posix.exists(f.dat().c_str()));
}

// Checks the links an open builds in both directions: data file 0 lists index file 1, with -1 in
// the next entry as the set has one index, and index file 1 points back to data file 0.
TEST_F(FileSetOpen, OpensWhatCreateMade) {
  make_set();
  ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
  EXPECT_EQ(f.set.current_data_file_number, 0);
  const RecordTables& t = layer_of(f.store).records;
  EXPECT_TRUE(t.opened_by_set[0]);
  EXPECT_TRUE(t.opened_by_set[1]);
  EXPECT_EQ(t.data[0].indexes[0], 1);
  EXPECT_EQ(t.data[0].indexes[1], -1);
  EXPECT_EQ(t.index[1].data_file, 0);
  EXPECT_EQ(t.data[0].current_position, 0);
  RacelogRecord r{};
  // The file holds a record, but opening selects none: the current position is 0, so a rewrite is
  // refused instead of overwriting the first record.
  EXPECT_EQ(f.store.RWTREC(0, r.data()), re::kNoCurrentRecord);
  EXPECT_EQ(f.store.isam_error_file(), 0);
}

// With no records added, the data file takes 378 bytes and the index 512. Both slots stay open, so
// the caller can add records without a separate OPNIFIL.
TEST_F(FileSetOpen, CreateLeavesBothFilesOpenAtTheirFreshSizes) {
  ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  EXPECT_EQ(f.set.current_data_file_number, 0);
  EXPECT_EQ(file_bytes(f.dat()).size(), 378u);
  EXPECT_EQ(file_bytes(f.idx()).size(), 512u);
  EXPECT_EQ(layer_of(f.store).slots[0].state, FileState::Open);
  EXPECT_EQ(layer_of(f.store).slots[1].state, FileState::Open);
  EXPECT_TRUE(f.problems().empty());
}

// The data file is created before the index name is found taken. The creation must then remove the
// file it made itself and leave alone the one it found.
TEST_F(FileSetOpen, CreateBesideAnExistingIndexDeletesItsNewDataFile) {
  const std::vector<uint8_t> stranger(700, 0x5A);
  write_file_bytes(f.idx(), stranger);
  EXPECT_EQ(f.store.CREIFIL(f.set), fe::kIndexExists);
  EXPECT_EQ(f.store.isam_error_file(), 1);
  EXPECT_EQ(f.set.current_data_file_number, -1);
  EXPECT_FALSE(file_exists(f.dat()));
  EXPECT_EQ(file_bytes(f.idx()), stranger);
  expect_nothing_open();
}

// The data file's name is tried first, so a stranger there ends the creation before an index file
// appears.
TEST_F(FileSetOpen, CreateOverAnExistingDataFileTouchesNothing) {
  const std::vector<uint8_t> stranger(900, 0x11);
  write_file_bytes(f.dat(), stranger);
  EXPECT_EQ(f.store.CREIFIL(f.set), fe::kDataExists);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  EXPECT_EQ(file_bytes(f.dat()), stranger);
  EXPECT_FALSE(file_exists(f.idx()));
  expect_nothing_open();
}

// Definitions the layer refuses; a refused create leaves no file behind.
TEST_F(FileSetOpen, DefinitionsAreCheckedBeforeAnythingStays) {
  // Segments are given as offset, length and type. The expected key length is the sum of the
  // segment lengths, plus 4 when duplicates are allowed: 8 + 4 = 12 for this one, or 8 when
  // unique.
  static const KeySegmentDef weight[] = {{1, 8, 9}};
  // The ten extra segments have length 0, so the key length still adds up to 8 + 4 = 12 and the
  // number of segments is the one thing left to refuse.
  static const KeySegmentDef eleven[11] = {{1, 8, 9}, {9, 0, 0}, {9, 0, 0}, {9, 0, 0}, {9, 0, 0}, {9, 0, 0},
                                           {9, 0, 0}, {9, 0, 0}, {9, 0, 0}, {9, 0, 0}, {9, 0, 0}};
  // Two segments give 8 + 4 = 12 bytes, so 12 fits a unique key, while duplicates need 16.
  static const KeySegmentDef two[] = {{1, 8, 9}, {9, 4, 0}};
  struct Case {
    const char* what;
    IndexDef index;
    int index_count;
    int code;
    int file;  // when refused
  } cases[] = {
      {"12 with duplicates, one 8-byte segment", {12, 0, 1, 0, 0, 1, weight, "w"}, 1, 0, 0},
      {"8 unique, one 8-byte segment", {8, 0, 0, 0, 0, 1, weight, "w"}, 1, 0, 0},
      {"12 unique, one 8-byte segment", {12, 0, 0, 0, 0, 1, weight, "w"}, 1, re::kKeyLengthMismatch, 1},
      {"16 with duplicates, two segments", {16, 0, 1, 0, 0, 2, two, "w"}, 1, 0, 0},
      {"12 with duplicates, two segments", {12, 0, 1, 0, 0, 2, two, "w"}, 1, re::kKeyLengthMismatch, 1},
      {"eleven segments", {12, 0, 1, 0, 0, 11, eleven, "w"}, 1, re::kTooManySegments, 1},
      {"eleven indexes", {12, 0, 1, 0, 0, 1, weight, "w"}, 11, re::kTooManyIndexes, 0},
      {"negative index count", {12, 0, 1, 0, 0, 1, weight, "w"}, -1, re::kTooManyIndexes, 0},
      {"key above 64", {68, 0, 1, 0, 0, 1, weight, "w"}, 1, fe::kKeyTooLong, 1},
  };
  // A fault of the index count is reported on the data file, 0, and a fault of one index on that
  // index's file, 1. The 68-byte key breaks two rules, as its segment gives 12, and the length
  // limit is the one expected to be reported.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Eleven copies, so that the case with index_count 11 still has a real definition behind each
    // index it counts.
    std::vector<IndexDef> defs(11, c.index);
    FileSetDef set = f.set;
    set.indexes = defs.data();
    set.index_count = static_cast<int16_t>(c.index_count);
    EXPECT_EQ(f.store.CREIFIL(set), c.code);
    if (c.code == 0) {
      EXPECT_EQ(set.current_data_file_number, 0);
      // An accepted definition must also open again from the files it made. The second restart
      // closes them before they are removed, so the next case finds both names free.
      f.restart();
      ASSERT_EQ(f.init(), 0);
      EXPECT_EQ(f.store.OPNIFIL(set), 0);
      f.restart();
      ASSERT_EQ(f.init(), 0);
      std::remove(f.dat().c_str());
      std::remove(f.idx().c_str());
    } else {
      EXPECT_EQ(f.store.isam_error_file(), c.file);
      EXPECT_EQ(set.current_data_file_number, -1);
      EXPECT_FALSE(file_exists(f.dat()));
      EXPECT_FALSE(file_exists(f.idx()));
      expect_nothing_open();
    }
  }
}

// One index file holds all three indexes, yet each index has a file number and slot of its own: 1,
// 2 and 3 after data file 0.
TEST_F(FileSetOpen, AdditionalIndexesGetTheirOwnFileNumbers) {
  static const KeySegmentDef weight[] = {{1, 8, 9}};
  static const KeySegmentDef name[] = {{105, 20, 2}};
  static const KeySegmentDef serial[] = {{370, 4, 3}};
  const IndexDef defs[] = {{12, 0, 1, 0, 0, 1, weight, "weight"},
                           {20, 8, 0, 1, 0, 1, name, "name"},
                           {4, 0, 0, 0, 0, 1, serial, "serial"}};
  FileSetDef set = f.set;
  set.indexes = defs;
  set.index_count = 3;
  ASSERT_EQ(f.store.CREIFIL(set), 0);
  const LayerState& layer = layer_of(f.store);
  // The slot keeps the serial segment's offset plus one: 370 in the definition gives 371.
  EXPECT_EQ(layer.slots[0].serial_segment_offset, 371);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(layer.records.index[k].data_file, 0);
    EXPECT_EQ(layer.records.data[0].indexes[k - 1], k);
    EXPECT_EQ(layer.slots[k].header.key_length, defs[k - 1].key_length);
  }
  EXPECT_TRUE(layer.records.index[2].null_key);
  f.restart();
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.OPNIFIL(set), 0);
  // The layer is fetched anew after the restart. The offset must be set by an open as well as by a
  // creation.
  EXPECT_EQ(layer_of(f.store).slots[0].serial_segment_offset, 371);
  // Members count from 0 within the index file, so file number 3, the third index, is member 2.
  EXPECT_EQ(layer_of(f.store).slots[3].header.member_number, 2);
  // The set is defined with fewer indexes than its index file holds.
  f.restart();
  ASSERT_EQ(f.init(), 0);
  set.index_count = 2;
  // An index file that holds another count is damaged: rebuilt from the
  // records like any other.
  EXPECT_EQ(f.store.OPNIFIL(set), fe::kInconsistent);
  EXPECT_EQ(f.store.isam_error_file(), 1);
  expect_nothing_open();
}

// Files that disagree with the definition, or whose headers cannot be sound,
// are refused without opening anything; the right definition or a sound
// file still opens afterwards.
TEST_F(FileSetOpen, DamagedOrForeignFilesAreRefused) {
  make_set();
  // Both files are kept as sound bytes, so each case can damage either one and the loop can put
  // them back.
  const std::vector<uint8_t> dat = file_bytes(f.dat()), idx = file_bytes(f.idx());
  static const KeySegmentDef weight[] = {{1, 8, 9}};
  // Four bytes plus 4 for duplicates make a key length of 8, so this definition agrees with
  // itself. It can be refused only because the header on disk says 12.
  static const KeySegmentDef shorter[] = {{1, 4, 0}};
  struct Case {
    const char* what;
    std::function<void(FileSetDef&, IndexDef&)> change;
    int code;
    int file;
  } cases[] = {
      {"record length 400 in the definition", [](FileSetDef& s, IndexDef&) { s.record_length = 400; },
       fe::kInconsistent, 0},
      {"record length 300 in the header",
       [this](FileSetDef&, IndexDef&) {
         // Header numbers are stored low byte first: 0x2C, 0x01 is 0x012C, or 300.
         patch_file(f.dat(), 4, {0x2C, 0x01});
       },
       fe::kInconsistent, 0},
      {"record length 4 in the header",
       [this](FileSetDef&, IndexDef&) {
         patch_file(f.dat(), 4, {4, 0});
       },
       fe::kInconsistent, 0},
      {"key type 4 in the definition", [](FileSetDef&, IndexDef& i) { i.key_type = 4; }, fe::kInconsistent,
       1},
      {"key length 8 unique in the definition",
       [](FileSetDef&, IndexDef& i) { i.key_length = 8, i.duplicates = 0; }, fe::kInconsistent, 1},
      {"key length 8 with duplicates in the definition",
       [](FileSetDef&, IndexDef& i) { i.key_length = 8, i.segments = shorter; }, fe::kInconsistent, 1},
      {"unique with the same key length in the header",
       [this](FileSetDef&, IndexDef&) { patch_file(f.idx(), 18, {0}); }, fe::kInconsistent, 1},
      {"index file as data file",
       [this](FileSetDef&, IndexDef&) { write_file_bytes(f.dat(), file_bytes(f.idx())); }, fe::kInconsistent,
       0},
      {"data file as index file",
       [this](FileSetDef&, IndexDef&) { write_file_bytes(f.idx(), file_bytes(f.dat())); }, fe::kInconsistent,
       1},
      {"update mark of a rebuild", [this](FileSetDef&, IndexDef&) { patch_file(f.dat(), 16, {0xFF}); },
       fe::kInconsistent, 0},
      {"index node size 0",
       [this](FileSetDef&, IndexDef&) {
         patch_file(f.idx(), 2, {0, 0});
       },
       fe::kInconsistent, 1},
      {"index node size 500",
       [this](FileSetDef&, IndexDef&) {
         // 0xF4, 0x01 is 0x01F4, or 500.
         patch_file(f.idx(), 2, {0xF4, 1});
       },
       fe::kInconsistent, 1},
      {"index node size 1024",
       [this](FileSetDef&, IndexDef&) {
         patch_file(f.idx(), 2, {0, 4});
       },
       fe::kInconsistent, 1},
      {"index version 96", [this](FileSetDef&, IndexDef&) { patch_file(f.idx(), 0, {96}); },
       fe::kInconsistent, 1},
      {"index type 7", [this](FileSetDef&, IndexDef&) { patch_file(f.idx(), 10, {7}); }, fe::kInconsistent,
       1},
      {"index key length 65", [this](FileSetDef&, IndexDef&) { patch_file(f.idx(), 58, {65}); },
       fe::kInconsistent, 1},
      {"index member number 1", [this](FileSetDef&, IndexDef&) { patch_file(f.idx(), 62, {1}); },
       fe::kInconsistent, 1},
      {"index counting 40 additional indexes",
       [this](FileSetDef&, IndexDef&) { patch_file(f.idx(), 60, {40}); }, fe::kInconsistent, 1},
      {"data version 96", [this](FileSetDef&, IndexDef&) { patch_file(f.dat(), 0, {96}); }, fe::kInconsistent,
       0},
      {"data type 7", [this](FileSetDef&, IndexDef&) { patch_file(f.dat(), 10, {7}); }, fe::kInconsistent, 0},
      {"data node size 1024",
       [this](FileSetDef&, IndexDef&) {
         patch_file(f.dat(), 2, {0, 4});
       },
       fe::kInconsistent, 0},
      {"data key length 65", [this](FileSetDef&, IndexDef&) { patch_file(f.dat(), 58, {65}); },
       fe::kInconsistent, 0},
      {"more records counted than the data file has slots",
       [this](FileSetDef&, IndexDef&) {
         // This is 2147483647, the largest signed 32-bit count, which a file with one record
         // cannot have room for.
         patch_file(f.dat(), 20, {0xFF, 0xFF, 0xFF, 0x7F});
       },
       fe::kInconsistent, 0},
      {"a negative key count",
       [this](FileSetDef&, IndexDef&) {
         // All bits set reads as -1 in a signed 32-bit field.
         patch_file(f.idx(), 20, {0xFF, 0xFF, 0xFF, 0xFF});
       },
       fe::kInconsistent, 1},
      // The index can always be made again from the records: a cut index
      // file is damage to rebuild. A cut data file cannot be rebuilt.
      {"short index file",
       [this](FileSetDef&, IndexDef&) {
         write_file_bytes(f.idx(), {1, 2, 3});
       },
       fe::kInconsistent, 1},
      {"empty index file", [this](FileSetDef&, IndexDef&) { write_file_bytes(f.idx(), {}); },
       fe::kInconsistent, 1},
      {"short data file",
       [this](FileSetDef&, IndexDef&) {
         write_file_bytes(f.dat(), {1, 2, 3});
       },
       fe::kShortRead, 0},
      {"index root past the end of the file",
       [this](FileSetDef&, IndexDef&) {
         // 0x0400 is offset 1024. It lies on the 512-byte grid, so the file's length has to be
         // checked to refuse it.
         patch_file(f.idx(), 40, {0x00, 0x04, 0, 0});
       },
       fe::kInconsistent, 1},
      {"index root off the node grid",
       [this](FileSetDef&, IndexDef&) {
         // 0x0201 is 513, one byte past a node's start at 512.
         patch_file(f.idx(), 40, {0x01, 0x02, 0, 0});
       },
       fe::kInconsistent, 1},
      {"index root in the header area",
       [this](FileSetDef&, IndexDef&) {
         // 0x40 is 64, inside the first 512 bytes, where the header lies.
         patch_file(f.idx(), 40, {0x40, 0, 0, 0});
       },
       fe::kInconsistent, 1},
      {"index update mark", [this](FileSetDef&, IndexDef&) { patch_file(f.idx(), 16, {0xFF}); },
       fe::kInconsistent, 1},
      {"base name past 63 characters",
       [](FileSetDef& s, IndexDef&) {
         // The name has 66 characters, over the limit of 63 even before a file extension is added.
         s.base_name = "/tmp/a-base-name-that-is-far-too-long-for-the-name-field-of-a-slot";
       },
       fe::kNameTooLong, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The set and its index definition are copied, and the copy of the set points to the copied
    // index, so a case's edits do not reach f.set, which is needed unchanged for the open that
    // ends the loop.
    FileSetDef set = f.set;
    IndexDef index = set.indexes[0];
    set.indexes = &index;
    index.segments = weight;
    c.change(set, index);
    EXPECT_EQ(f.store.OPNIFIL(set), c.code);
    EXPECT_EQ(f.store.isam_error_file(), c.file);
    EXPECT_EQ(set.current_data_file_number, -1);
    expect_nothing_open();
    // Both files are restored whichever one the case touched. The open that follows would fail if
    // the refused one had left a lock, an open slot or a changed byte behind.
    write_file_bytes(f.dat(), dat);
    write_file_bytes(f.idx(), idx);
    ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
    f.restart();
    ASSERT_EQ(f.init(), 0);
  }
}

TEST_F(FileSetOpen, FileNumbersInUse) {
  make_set();
  ASSERT_EQ(f.store.OPNIFIL(f.set), 0);
  // Copied after the open, so it starts with current_data_file_number 0; the -1 expected below
  // shows that the refused open resets it.
  FileSetDef again = f.set;
  EXPECT_EQ(f.store.OPNIFIL(again), fe::kInUse);
  EXPECT_EQ(f.store.isam_error_file(), 0);
  EXPECT_EQ(again.current_data_file_number, -1);
  // The set's files also exist on disk, so this answer shows that the file numbers are checked
  // before the names: otherwise it would be kDataExists.
  EXPECT_EQ(f.store.CREIFIL(again), fe::kInUse);

  // Letting the layer choose: the first free pair, then none is left among
  // the numbers it may choose (9 slots, 3 set aside).
  again.data_file_number = -1;
  // Numbers 0 and 1 are held by the open set, so the search for two neighbouring free numbers,
  // data file and index, ends at 2 and 3.
  EXPECT_EQ(choose_file_numbers(layer_of(f.store), again), 2);
  // Only the slot states are set, with no files behind them. Of the numbers 0 to 5 that may be
  // chosen, 3 alone stays free, and a set needs two in a row.
  for (int n : {2, 4, 5}) layer_of(f.store).slots[n].state = FileState::Open;
  EXPECT_EQ(choose_file_numbers(layer_of(f.store), again), -1);
  EXPECT_EQ(f.store.isam_error_code(), fe::kInUse);
  // 6 is the first number past those the layer may choose: 9 slots less the 3 set aside.
  EXPECT_EQ(f.store.isam_error_file(), 6);
  // The states are put back, so that nothing later takes these slots for open files.
  for (int n : {2, 4, 5}) layer_of(f.store).slots[n].state = FileState::Closed;

  FileSetDef past_end = f.set;
  // Data file 8 is the last of the slots 0 to 8, but its index would need number 9, which does not
  // exist; the error names that number.
  past_end.data_file_number = 8;
  EXPECT_EQ(f.store.OPNIFIL(past_end), fe::kBadFileNumber);
  EXPECT_EQ(f.store.isam_error_file(), 9);
}

}  // namespace
}  // namespace racelog::records::testing
