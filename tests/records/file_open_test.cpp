// Opening existing files: every header check in its order, headers that
// cannot hold, member indexes, mode rewrites, and closing.

#include "records/file/file_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "records/file/data_file.h"
#include "records/file/file_errors.h"
#include "records/file/file_level.h"
#include "records/index/index_file.h"
#include "records/support/layer_fixture.h"

namespace racelog::records {
namespace {

using testing::file_bytes;
using testing::FileOp;
using testing::patch_file;
using testing::write_file_bytes;
namespace fe = file_error;

// Three closed files on disk: a data file with one record, an index without additional indexes,
// and an index with two. Tests open them as they are or after changing bytes of their headers.
class FileOpen : public ::testing::Test, protected testing::FileLevelFixture {
 protected:
  void SetUp() override {
    data = path("w.dat");
    index = path("w.idx");
    members = path("m.idx");
    ASSERT_EQ(create_data_file(layer, 0, data, 378, 2048, 0), 0);
    std::vector<uint8_t> record(378, 1);
    ASSERT_EQ(write_record_at(layer, 0, allocate_record(layer, 0), record.data()), 0);
    ASSERT_EQ(close_file(layer, 0), 0);
    ASSERT_EQ(create_index_file(layer, 1, index, 12, 0, 1, 0, 2048, 0), 0);
    ASSERT_EQ(close_file(layer, 1), 0);
    ASSERT_EQ(create_index_file(layer, 1, members, 12, 0, 1, 2, 2048, 0), 0);
    // The two members differ in key length and key type, so that a test can tell which header was
    // read into which slot.
    ASSERT_EQ(create_member_index(layer, 1, 8, 0, 0, 1), 0);
    ASSERT_EQ(create_member_index(layer, 1, 20, 12, 1, 2), 0);
    ASSERT_EQ(close_file(layer, 1), 0);
  }
  // Nothing open and every handle given back.
  void expect_nothing_open() {
    // Used after failed opens as well as closes: a refused file may leave behind neither a
    // half-filled slot, nor a count, nor a handle.
    for (const FileControl& s : layer.slots) EXPECT_EQ(s.state, FileState::Closed);
    EXPECT_EQ(layer.open_file_count, 0);
    EXPECT_EQ(env.live_handles(), 0);
  }
  std::string data, index, members;
};

// Bytes to overwrite at an offset from the start of the file. Header numbers are stored low byte
// first, so {0x00, 0x04} at offset 2 is a node size of 1024.
struct Patch {
  const char* what;
  int offset;
  std::vector<uint8_t> bytes;
  // The -1 is not used as an index: the loop that applies the second patch runs over bytes2, which
  // is empty by default.
  int offset2 = -1;  // a second patch, for the order of the checks
  std::vector<uint8_t> bytes2 = {};
};

TEST_F(FileOpen, DataHeaderChecksInOrder) {
  struct Case {
    Patch patch;
    int expected;
  };
  // Cases with two patches break two rules at once, and the expected code shows which check comes
  // first: type, then version, then mark c, then the member fields, then consistency. A sound
  // logical end is a multiple of 378 less one, such as 755; 700 is off a boundary, and a physical
  // end of 375 lies below 755.
  const Case cases[] = {
      {{"type 3", 10, {3, 0}}, fe::kBadFileType},
      {{"type 3 before version 96", 10, {3, 0}, 0, {96, 0}}, fe::kBadFileType},
      {{"node size 1024", 2, {0x00, 0x04}}, fe::kNodeTooLarge},
      {{"version 96", 0, {96, 0}}, fe::kBadVersion},
      {{"version 96 before mark c", 0, {96, 0}, 16, {'c'}}, fe::kBadVersion},
      {{"key length 65", 58, {65, 0}}, fe::kKeyTooLong},
      {{"mark c", 16, {'c'}}, fe::kCompacted},
      {{"mark c before 32 additional", 16, {'c'}, 60, {32, 0}}, fe::kCompacted},
      {{"32 additional", 60, {32, 0}}, fe::kBadMember},
      {{"member number 1", 62, {1, 0}}, fe::kBadMember},
      {{"member 1 before mark 0xFF", 62, {1, 0}, 16, {0xFF}}, fe::kBadMember},
      {{"mark 0xFF", 16, {0xFF}}, fe::kInconsistent},
      {{"data file claims an additional index", 60, {1, 0}}, fe::kInconsistent},
      {{"record length 3", 4, {3, 0}}, fe::kInconsistent},
      {{"record length 0", 4, {0, 0}}, fe::kInconsistent},
      {{"logical end off a slot boundary", 28, {0xBC, 0x02, 0, 0}}, fe::kInconsistent},
      {{"logical end before the first slot", 28, {0x10, 0, 0, 0}}, fe::kInconsistent},
      {{"physical end below logical end", 32, {0x77, 0x01, 0, 0}}, fe::kInconsistent},
  };
  const auto sound = file_bytes(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch.what);
    write_file_bytes(data, sound);
    std::vector<uint8_t> damaged = sound;
    for (size_t i = 0; i < c.patch.bytes.size(); ++i) damaged[c.patch.offset + i] = c.patch.bytes[i];
    for (size_t i = 0; i < c.patch.bytes2.size(); ++i) damaged[c.patch.offset2 + i] = c.patch.bytes2[i];
    write_file_bytes(data, damaged);
    EXPECT_EQ(open_file(layer, 0, data, 0), c.expected);
    EXPECT_EQ(layer.file_error_code, c.expected);
    // Refusing a file must not change it: the damage has to stay as found, with no header written
    // back on the way out.
    EXPECT_EQ(file_bytes(data), damaged);
    expect_nothing_open();
  }
  write_file_bytes(data, sound);
  EXPECT_EQ(open_file(layer, 0, data, 0), 0);
}

TEST_F(FileOpen, MissingShortAndUnseekableFiles) {
  EXPECT_EQ(open_file(layer, 0, path("none.dat"), 0), fe::kCannotOpen);
  expect_nothing_open();
  auto bytes = file_bytes(data);
  // A header takes 64 bytes, so one byte less makes the header read come up short before any field
  // is checked.
  bytes.resize(63);
  write_file_bytes(data, bytes);
  EXPECT_EQ(open_file(layer, 0, data, 0), fe::kShortRead);
  expect_nothing_open();
  // A FIFO is no file of a set: refused at once, for reading and writing
  // or for reading alone, without waiting for a writer.
  ASSERT_EQ(::mkfifo(path("pipe.dat").c_str(), 0600), 0);
  EXPECT_EQ(open_file(layer, 0, path("pipe.dat"), 0), fe::kCannotOpenExisting);
  expect_nothing_open();
  EXPECT_EQ(open_file(layer, 0, path("pipe.dat"), kModeReadOnly), fe::kCannotOpenExisting);
  expect_nothing_open();
  // Asks the env directly, for the open and for the lock, to show that the refusal is made there.
  // A plain POSIX read-only open of a FIFO waits for a writer, so a missing refusal would hang
  // this test and not merely fail it.
  const SystemAnswer pipe = layer.env.open_read_only(path("pipe.dat").c_str());
  EXPECT_EQ(pipe.value, -1);
  EXPECT_EQ(pipe.reason(), "Not a regular file");
  EXPECT_EQ(layer.env.lock(path("pipe.dat").c_str()).value, -1);
}

// A file that does not hold every byte up to its logical end (cut short, or
// left between a record's allocation and its write) is damage to rebuild.
TEST_F(FileOpen, FileShorterThanItsLogicalEndIsRefused) {
  const auto sound_data = file_bytes(data);  // one record: logical end 755
  // The logical end is the offset of the last byte in use, so 755 demands 756 bytes. This file has
  // one too few. Bytes up to the physical end are not demanded, as the second open shows.
  std::vector<uint8_t> cut(sound_data.begin(), sound_data.begin() + 755);
  write_file_bytes(data, cut);
  EXPECT_EQ(open_file(layer, 0, data, 0), fe::kInconsistent);
  EXPECT_EQ(file_bytes(data), cut);
  expect_nothing_open();
  cut.push_back(sound_data[755]);  // the last byte in use is enough
  write_file_bytes(data, cut);
  EXPECT_EQ(open_file(layer, 0, data, 0), 0);
  EXPECT_EQ(close_file(layer, 0), 0);

  auto claims_a_node = file_bytes(index);  // 512 bytes of header area
  ASSERT_EQ(claims_a_node.size(), 512u);
  // 0x03FF is 1023, or 2 * 512 - 1, a proper node boundary, and the physical end is set to match.
  // The values agree with each other, so the missing bytes are what gets the file refused.
  claims_a_node[28] = 0xFF;  // logical end 1023: one node that is not there
  claims_a_node[29] = 0x03;
  claims_a_node[32] = 0xFF;
  claims_a_node[33] = 0x03;
  write_file_bytes(index, claims_a_node);
  EXPECT_EQ(open_file(layer, 1, index, 0), fe::kInconsistent);
  expect_nothing_open();
}

TEST_F(FileOpen, IndexHeaderValuesThatCannotHold) {
  // Each value is checked against the others or against the layout: 320 is not a multiple of 128,
  // 16 lies within the 512 bytes of header area, and 0x02FF = 767 falls between the node
  // boundaries 511 and 1023.
  const Patch cases[] = {
      {"leaf capacity not what the key gives", 54, {40, 0}},
      {"branch capacity 0", 56, {0, 0}},
      {"node size 0", 2, {0, 0}},
      {"node size 320", 2, {0x40, 0x01}},
      {"key length 0", 58, {0, 0}},
      {"logical end inside the header area", 28, {0x10, 0, 0, 0}},
      {"logical end off a node boundary", 28, {0xFF, 0x02, 0, 0}},
  };
  const auto sound = file_bytes(index);
  for (const Patch& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = sound;
    for (size_t i = 0; i < c.bytes.size(); ++i) damaged[c.offset + i] = c.bytes[i];
    write_file_bytes(index, damaged);
    EXPECT_EQ(open_file(layer, 1, index, 0), fe::kInconsistent);
    EXPECT_EQ(file_bytes(index), damaged);
    expect_nothing_open();
  }
}

// A host opened in slot 1 brings its members into slots 2 and 3, so the member number is the slot
// number less one. The members have no handle of their own and the three slots count as one open
// file. They close with the host, and closing a member by itself is refused.
TEST_F(FileOpen, AdditionalIndexesOpenWithTheirHost) {
  ASSERT_EQ(open_file(layer, 1, members, 0), 0);
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    const FileControl& s = layer.slots[n];
    EXPECT_EQ(s.state, FileState::Open);
    EXPECT_EQ(s.file_number, n);
    EXPECT_EQ(s.header.member_number, n - 1);
  }
  EXPECT_EQ(layer.slots[2].os_handle, -1);
  EXPECT_EQ(layer.slots[2].header.key_length, 8);
  EXPECT_EQ(layer.slots[3].header.key_type, 12);
  EXPECT_EQ(layer.open_file_count, 1);
  EXPECT_EQ(close_file(layer, 3), fe::kBadMember);
  ASSERT_EQ(close_file(layer, 1), 0);
  expect_nothing_open();
}

// The whole run of slots is checked before any is filled. A host in slot 1 needs slots 2 and 3,
// and 3 is taken; a host in slot 7 would need slot 9, which the table does not have.
TEST_F(FileOpen, AdditionalIndexSlotsMustBeFreeAndInTheTable) {
  ASSERT_EQ(open_file(layer, 3, data, 0), 0);
  EXPECT_EQ(open_file(layer, 1, members, 0), fe::kInUse);
  EXPECT_EQ(layer.slots[1].state, FileState::Closed);
  EXPECT_EQ(layer.slots[2].state, FileState::Closed);
  EXPECT_EQ(layer.slots[3].header.record_length, 378);  // nothing read into it
  ASSERT_EQ(close_file(layer, 3), 0);
  EXPECT_EQ(open_file(layer, 7, members, 0), fe::kBadFileNumber);
  expect_nothing_open();
}

// The host header promises two members but only the first was defined. Its slot is kept as
// Reserved on reopening: it cannot be activated, yet create_member_index can still define it
// later.
TEST_F(FileOpen, NeverDefinedMemberComesBackReserved) {
  ASSERT_EQ(create_index_file(layer, 1, path("half.idx"), 12, 0, 1, 2, 0, 0), 0);
  ASSERT_EQ(create_member_index(layer, 1, 8, 0, 0, 1), 0);
  ASSERT_EQ(close_file(layer, 1), 0);  // member 2 was never defined
  ASSERT_EQ(open_file(layer, 1, path("half.idx"), 0), 0);
  EXPECT_EQ(layer.slots[2].state, FileState::Open);
  EXPECT_EQ(layer.slots[3].state, FileState::Reserved);
  EXPECT_EQ(activate_file(layer, 3), nullptr);
  EXPECT_EQ(layer.file_error_code, fe::kNotOpen);
  ASSERT_EQ(create_member_index(layer, 1, 20, 12, 1, 2), 0);
  EXPECT_EQ(layer.slots[3].state, FileState::Open);
  ASSERT_EQ(close_file(layer, 1), 0);
  expect_nothing_open();
}

TEST_F(FileOpen, DamagedMemberHeaderIsRefused) {
  const auto sound = file_bytes(members);
  // The host header is at 0, member 1 at 64 and member 2 at 128, with the same field offsets in
  // each. A wrong member number here gives kInconsistent, while the same field in the host header
  // gives kBadMember.
  const Patch cases[] = {
      {"member number 2 at place 1", 64 + 62, {2, 0}},
      {"member of another node size", 64 + 2, {0x00, 0x01}},
      {"member key length 0", 64 + 58, {0, 0}},
      {"member not an index", 128 + 10, {0, 0}},
  };
  for (const Patch& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = sound;
    for (size_t i = 0; i < c.bytes.size(); ++i) damaged[c.offset + i] = c.bytes[i];
    write_file_bytes(members, damaged);
    EXPECT_EQ(open_file(layer, 1, members, 0), fe::kInconsistent);
    // Members are checked after the host was read, so a bad member must also undo the host's slot
    // and handle.
    expect_nothing_open();
  }
}

TEST_F(FileOpen, ChangedModeIsWrittenBackUnlessReadOnly) {
  ASSERT_EQ(open_file(layer, 0, data, kModeKeptOpen), 0);
  // Byte 8 holds the mode. Opening with a mode other than the stored one rewrites the header, and
  // the second open below changes it back in the same way.
  EXPECT_EQ(file_bytes(data)[8], kModeKeptOpen);
  EXPECT_EQ(layer.open_file_count, 0);  // kept open: not counted
  // A stamp of 0 keeps the file out of the choice when a file has to be parked; an ordinary open
  // gets a nonzero stamp.
  EXPECT_EQ(layer.slots[0].use_stamp, 0);
  ASSERT_EQ(close_file(layer, 0), 0);
  ASSERT_EQ(open_file(layer, 0, data, 0), 0);
  EXPECT_EQ(file_bytes(data)[8], 0);
  EXPECT_EQ(layer.open_file_count, 1);
  EXPECT_NE(layer.slots[0].use_stamp, 0);
}

TEST_F(FileOpen, CloseClearsAnUpdateMarkOnDisk) {
  ASSERT_EQ(open_file(layer, 0, data, 0), 0);
  // Set in memory and then written, to put the file in the state of an unfinished rebuild. If
  // close left this mark on disk, the next open would answer kInconsistent.
  layer.slots[0].header.update_mark = kMarkRebuilding;
  ASSERT_TRUE(write_headers(layer, layer.slots[0]).ok());
  EXPECT_EQ(file_bytes(data)[16], 0xFF);
  ASSERT_EQ(close_file(layer, 0), 0);
  EXPECT_EQ(file_bytes(data)[16], 0);
  EXPECT_EQ(close_file(layer, 0), fe::kNotOpen);
  EXPECT_EQ(close_file(layer, 9), fe::kBadFileNumber);
}

// A failed system close is reported, but the slot is still freed and the file no longer counted,
// so the number can be used again.
TEST_F(FileOpen, CloseReportsAFailedSystemClose) {
  ASSERT_EQ(open_file(layer, 0, data, 0), 0);
  env.arm_next(FileOp::Close);
  EXPECT_EQ(close_file(layer, 0), fe::kCloseFailed);
  expect_nothing_open();
}

TEST(FileLevelInit, ArgumentsAndState) {
  struct Case {
    int buffers, slots, sectors, expected;
  };
  // The limits from both sides: 2 buffers are too few and 3 enough, 0 slots are allowed and -1 is
  // not, and 0 or 600 sectors are refused while 1 and 4 pass.
  for (const Case c : {Case{2, 9, 4, fe::kBadInitArguments}, Case{3, 9, 0, fe::kBadInitArguments},
                       Case{3, -1, 4, fe::kBadInitArguments}, Case{10, 9, 600, fe::kBadInitArguments},
                       Case{3, 0, 1, 0}, Case{10, 9, 4, 0}}) {
    // Packs the three arguments into one number for the trace: 10, 9 and 4 become 100904.
    SCOPED_TRACE(c.buffers * 10000 + c.slots * 100 + c.sectors);
    PosixFileEnv env;
    testing::ScriptedConsole console;
    LayerState layer(env, console);
    // Using a slot before initialisation must fail cleanly although the table is still empty. It
    // also leaves an error code behind, so the 0 expected after a good init shows that init resets
    // it.
    EXPECT_EQ(activate_file(layer, 0), nullptr);
    EXPECT_EQ(layer.file_error_code, fe::kNotInitialised);
    EXPECT_EQ(init_file_level(layer, c.buffers, c.slots, c.sectors), c.expected);
    EXPECT_EQ(layer.file_error_code, c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(layer.slots.size(), static_cast<size_t>(c.slots));
      EXPECT_EQ(layer.node_size, c.sectors * 128);
      // A second init is refused while the layer is set up. After release_file_level the same
      // arguments are accepted again, so the release must put back all the state that init checks.
      EXPECT_EQ(init_file_level(layer, c.buffers, c.slots, c.sectors), fe::kAlreadyInitialised);
      release_file_level(layer);
      EXPECT_FALSE(layer.initialised);
      EXPECT_EQ(init_file_level(layer, c.buffers, c.slots, c.sectors), 0);
      release_file_level(layer);
    } else {
      EXPECT_FALSE(layer.initialised);
    }
  }
}

// Releasing the level closes what the caller left open: two handles here, though four slots are in
// use, since the members share their host's. The slot table is gone afterwards, so its size is
// checked and not the state of its slots.
TEST_F(FileOpen, ReleaseGivesBackHandlesOfFilesLeftOpen) {
  ASSERT_EQ(open_file(layer, 0, data, 0), 0);
  ASSERT_EQ(open_file(layer, 1, members, 0), 0);
  release_file_level(layer);
  EXPECT_EQ(env.live_handles(), 0);
  EXPECT_TRUE(layer.slots.empty());
}

}  // namespace
}  // namespace racelog::records
