// Creating data and index files: the exact bytes of fresh files, where the
// first record goes, and the refusals that must leave the disk alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/file/data_file.h"
#include "records/file/file_errors.h"
#include "records/file/file_open.h"
#include "records/index/index_file.h"
#include "records/support/layer_fixture.h"

namespace racelog::records {
namespace {

using testing::file_bytes;
using testing::FileLevelFixture;
using testing::write_file_bytes;
namespace fe = file_error;

// Creates files through the file level's calls, then checks the bytes on disk, the state of the
// layer's slots and the codes returned. The fixture base gives each test its own layer and folder,
// reached as plain members. The byte tests compare file_bytes with a header built by header_bytes;
// the refusal tests look for slots still closed and a disk left unchanged. Member indexes need an
// order: the host index comes first and reserves the slots after its own, and create_member_index
// then fills them one by one.
class FileCreate : public ::testing::Test, protected FileLevelFixture {};

// Starts from 64 zero bytes, so a field that is not listed is expected to be zero. Numbers are
// given low byte first: {0x7A, 0x01} is 0x017A, or 378. Offsets are not checked, so a field must
// end within the 64 bytes.
std::vector<uint8_t> header_bytes(std::initializer_list<std::pair<int, std::vector<uint8_t>>> fields) {
  std::vector<uint8_t> h(64, 0);
  for (const auto& [offset, bytes] : fields)
    for (size_t i = 0; i < bytes.size(); ++i) h[offset + i] = bytes[i];
  return h;
}

TEST_F(FileCreate, FreshDataFileHasExactHeaderAndZeroedReserve) {
  ASSERT_EQ(create_data_file(layer, 0, path("w.dat"), 378, 2048, 0), 0);
  // Read while the slot is still open, so the create call must already have put the bytes where
  // another reader of the file sees them.
  const auto bytes = file_bytes(path("w.dat"));
  // The first record goes at 378, so a fresh file holds only bytes 0 to 377 and both ends in the
  // header are 377, the offset of the last byte.
  ASSERT_EQ(bytes.size(), 378u);
  const auto expected = header_bytes({{0, {0x61, 0x00}},               // version 97
                                      {4, {0x7A, 0x01}},               // record length 378
                                      {6, {0x00, 0x08}},               // extension 2048
                                      {18, {0x01}},                    // duplicates flag
                                      {28, {0x79, 0x01, 0x00, 0x00}},  // logical end 377
                                      {32, {0x79, 0x01, 0x00, 0x00}}});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 64), expected);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.end()), std::vector<uint8_t>(378 - 64, 0));
  EXPECT_EQ(layer.slots[0].state, FileState::Open);
}

TEST_F(FileCreate, FreshIndexFileHasExactHeaderAndOneNodeOfHeaderArea) {
  ASSERT_EQ(create_index_file(layer, 1, path("w.idx"), 12, 0, 1, 0, 2048, 0), 0);
  const auto bytes = file_bytes(path("w.idx"));
  ASSERT_EQ(bytes.size(), 512u);
  // Of a 512-byte node, 14 bytes are not for entries, which leaves 498. With duplicates allowed a
  // leaf entry takes 12 bytes and a branch entry 16, so 498 / 12 = 41 and 498 / 16 = 31; the leaf
  // room is 41 * 12 - 12 = 480.
  const auto expected = header_bytes({{0, {0x61, 0x00}},
                                      {2, {0x00, 0x02}},  // node size 512
                                      {6, {0x00, 0x08}},
                                      {10, {0x01, 0x00}},  // index file
                                      {18, {0x01}},
                                      {28, {0xFF, 0x01, 0x00, 0x00}},  // logical end 511
                                      {32, {0xFF, 0x01, 0x00, 0x00}},
                                      {50, {0xE0, 0x01}},    // leaf room 480
                                      {52, {0xF2, 0x01}},    // node room 498
                                      {54, {0x29, 0x00}},    // leaf capacity 41
                                      {56, {0x1F, 0x00}},    // branch capacity 31
                                      {58, {0x0C, 0x00}}});  // key length 12
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 64), expected);
  // A fresh index has no node yet: its 512 bytes are the header area alone, one node long, and
  // zero after the header.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.end()), std::vector<uint8_t>(512 - 64, 0));
}

TEST_F(FileCreate, MemberIndexHeaderFollowsHostHeader) {
  ASSERT_EQ(create_index_file(layer, 1, path("m.idx"), 12, 0, 1, 1, 2048, 0), 0);
  // The host was created with one additional index, so slot 2 is held for it before the member
  // exists and is not free for another file.
  EXPECT_EQ(layer.slots[2].state, FileState::Reserved);
  ASSERT_EQ(create_member_index(layer, 1, 8, 12, 0, 1), 0);
  EXPECT_EQ(layer.slots[2].state, FileState::Open);
  const auto bytes = file_bytes(path("m.idx"));
  // Adding the member does not lengthen the file, since its header fits in the area the host
  // already wrote.
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(bytes[60], 1);  // host counts one additional index
  // Key 8 with lead and pad counts: effective 10, unique: 498 / 14 = 35.
  const auto expected = header_bytes({{0, {0x61, 0x00}},
                                      {2, {0x00, 0x02}},
                                      {6, {0xFF, 0xFF}},  // extension 0xFFFF
                                      {8, {0xFF, 0xFF}},  // mode -1
                                      {10, {0x01, 0x00}},
                                      {17, {0x0C}},                    // key type 12
                                      {28, {0xFF, 0xFF, 0xFF, 0xFF}},  // ends -1
                                      {32, {0xFF, 0xFF, 0xFF, 0xFF}},
                                      {50, {0xE0, 0x01}},  // 14 * 35 - 10 = 480
                                      {52, {0xF2, 0x01}},
                                      {54, {0x23, 0x00}},  // leaf capacity 35
                                      {56, {0x23, 0x00}},  // branch capacity 35
                                      {58, {0x08, 0x00}},
                                      {60, {0xFF, 0xFF}},    // additional -1
                                      {62, {0x01, 0x00}}});  // member 1
  // Member 1 has the second 64 bytes, straight after the host's header at 0 to 63.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 64, bytes.begin() + 128), expected);
}

TEST_F(FileCreate, FirstRecordPositionIsSmallestMultipleOfLengthFrom128) {
  struct Case {
    uint16_t length;
    int32_t first;
  };
  // The lengths cover each side of the rule: 378 is past 128 at once, 64 and 128 land on it
  // exactly, 100 needs two steps to 200, and 5 needs 26 steps to 130 because 25 * 5 = 125 falls
  // short.
  for (const Case c : {Case{378, 378}, Case{64, 128}, Case{100, 200}, Case{5, 130}, Case{128, 128}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(first_record_position(c.length), c.first);
    const std::string name = path(std::to_string(c.length) + "-long.dat");
    ASSERT_EQ(create_data_file(layer, 0, name, c.length, 0, 0), 0);
    // The reserved area ends just before the first record, so the fresh file's size equals that
    // record's position.
    EXPECT_EQ(file_bytes(name).size(), static_cast<size_t>(c.first));
    // A new file has no released slots to reuse, so the first allocation must come from its end.
    EXPECT_EQ(allocate_record(layer, 0), c.first);
    // Every length uses slot 0, and the next create would be refused with kInUse if it stayed
    // open.
    ASSERT_EQ(close_file(layer, 0), 0);
  }
}

TEST_F(FileCreate, ExistingFileIsRefusedAndKeptAsItWas) {
  // Four bytes are no valid header, so the refusal rests on the file being there and not on what
  // it contains.
  const std::vector<uint8_t> old = {'k', 'e', 'e', 'p'};
  write_file_bytes(path("x.dat"), old);
  write_file_bytes(path("x.idx"), old);
  EXPECT_EQ(create_data_file(layer, 0, path("x.dat"), 378, 2048, 0), fe::kDataExists);
  EXPECT_EQ(layer.file_error_code, fe::kDataExists);
  // Two additional indexes would reserve slots 2 and 3, which is why the loop below looks at slots
  // 0 to 3 and not only at the two numbers passed in.
  EXPECT_EQ(create_index_file(layer, 1, path("x.idx"), 12, 0, 1, 2, 2048, 0), fe::kIndexExists);
  EXPECT_EQ(file_bytes(path("x.dat")), old);
  EXPECT_EQ(file_bytes(path("x.idx")), old);
  for (int n : {0, 1, 2, 3}) EXPECT_EQ(layer.slots[n].state, FileState::Closed);
  EXPECT_EQ(layer.open_file_count, 0);
}

TEST_F(FileCreate, RefusalsLeaveSlotClosedAndNoFile) {
  const std::string ok = path("new.dat");
  struct Case {
    const char* what;
    int expected;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // layer and the name come in as arguments.
    int (*call)(LayerState&, const std::string&);
  };
  // Several rows sit just past a limit: record length 5 is accepted elsewhere in these tests and 4
  // is not, and a key may have 64 bytes but not 65. An index at 5 with 4 additional ones would
  // need slots 5 to 9, and 9 is the number the first row finds past the table.
  const Case cases[] = {
      {"data number past table", fe::kBadFileNumber,
       [](LayerState& l, const std::string& n) { return create_data_file(l, 9, n, 378, 0, 0); }},
      {"negative data number", fe::kBadFileNumber,
       [](LayerState& l, const std::string& n) { return create_data_file(l, -1, n, 378, 0, 0); }},
      {"record length 4", fe::kRecordTooShort,
       [](LayerState& l, const std::string& n) { return create_data_file(l, 0, n, 4, 0, 0); }},
      {"variable-length mode", fe::kWrongFileType,
       [](LayerState& l, const std::string& n) { return create_data_file(l, 0, n, 378, 0, kModeVariable); }},
      {"32 additional indexes", fe::kBadMember,
       [](LayerState& l, const std::string& n) { return create_index_file(l, 0, n, 12, 0, 1, 32, 0, 0); }},
      {"negative additional count", fe::kBadMember,
       [](LayerState& l, const std::string& n) { return create_index_file(l, 0, n, 12, 0, 1, -1, 0, 0); }},
      {"members past table", fe::kBadFileNumber,
       [](LayerState& l, const std::string& n) { return create_index_file(l, 5, n, 12, 0, 1, 4, 0, 0); }},
      {"key length 65", fe::kKeyTooLong,
       [](LayerState& l, const std::string& n) { return create_index_file(l, 0, n, 65, 0, 1, 0, 0, 0); }},
      {"key length 0", fe::kKeyTooLong,
       [](LayerState& l, const std::string& n) { return create_index_file(l, 0, n, 0, 0, 1, 0, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(layer, ok), c.expected);
    EXPECT_EQ(layer.file_error_code, c.expected);
    // The rows share one name, so a file left behind by one would also change what the next one
    // meets.
    EXPECT_FALSE(testing::file_exists(ok));
  }
  // Covers the whole table, so a slot left reserved for a member would show as well as one left
  // open.
  for (const FileControl& s : layer.slots) EXPECT_EQ(s.state, FileState::Closed);
}

TEST_F(FileCreate, NodeTooSmallForThreeEntries) {
  // A second fixture with its own layer and folder, because the node size is fixed when the layer
  // is set up.
  FileLevelFixture small(9, 1);  // 128-byte nodes: 114 / (64 + 4) = 1 entry
  EXPECT_EQ(create_index_file(small.layer, 0, small.path("s.idx"), 64, 0, 1, 0, 0, 0), fe::kNodeTooSmall);
  // A 24-byte key gives 114 / (24 + 4) = 4 entries, enough for the minimum of three. It takes the
  // same slot and name as the refused call, which must therefore have left both free.
  EXPECT_EQ(create_index_file(small.layer, 0, small.path("s.idx"), 24, 0, 1, 0, 0, 0), 0);
}

TEST_F(FileCreate, UnwritablePlaceGivesCannotCreate) {
  // The parent folder does not exist and is not made by the call. Data and index files answer with
  // different codes for the same cause.
  EXPECT_EQ(create_data_file(layer, 0, path("no/such/dir.dat"), 378, 0, 0), fe::kCannotCreateData);
  EXPECT_EQ(create_index_file(layer, 1, path("no/such/dir.idx"), 12, 0, 1, 0, 0, 0), fe::kCannotCreateIndex);
  EXPECT_EQ(layer.open_file_count, 0);
}

TEST_F(FileCreate, NameMustFitSixtyThreeCharacters) {
  const std::string prefix = dir.dir() + "/";
  // The limit counts the whole path, folder included. The folder's own path must be shorter than
  // 63 characters, or the unsigned subtraction would wrap to a huge length.
  const std::string fits = prefix + std::string(63 - prefix.size(), 'a');
  const std::string too_long = prefix + std::string(64 - prefix.size(), 'b');
  EXPECT_EQ(create_data_file(layer, 0, too_long, 378, 0, 0), fe::kNameTooLong);
  EXPECT_EQ(create_index_file(layer, 1, too_long, 12, 0, 1, 0, 0, 0), fe::kNameTooLong);
  // No such file exists, yet the answer is kNameTooLong and not kCannotOpen: the length is judged
  // before the file is looked for.
  EXPECT_EQ(open_file(layer, 2, too_long, 0), fe::kNameTooLong);
  EXPECT_FALSE(testing::file_exists(too_long));
  EXPECT_FALSE(testing::file_exists(too_long.substr(0, 63)));  // never cut
  ASSERT_EQ(create_data_file(layer, 0, fits, 378, 0, 0), 0);
  // The slot must hold all 63 characters and still end in a terminator, as the string comparison
  // needs both.
  EXPECT_STREQ(layer.slots[0].name, fits.c_str());
}

TEST_F(FileCreate, SlotInUseIsRefused) {
  ASSERT_EQ(create_data_file(layer, 0, path("a.dat"), 378, 0, 0), 0);
  EXPECT_EQ(create_data_file(layer, 0, path("b.dat"), 378, 0, 0), fe::kInUse);
  EXPECT_EQ(create_index_file(layer, 0, path("b.idx"), 12, 0, 1, 0, 0, 0), fe::kInUse);
  // Naming the very file that the slot already holds makes no difference; a second open of the
  // slot is refused too.
  EXPECT_EQ(open_file(layer, 0, path("a.dat"), 0), fe::kInUse);
  EXPECT_FALSE(testing::file_exists(path("b.dat")));
}

TEST_F(FileCreate, MemberIndexRefusals) {
  ASSERT_EQ(create_data_file(layer, 0, path("d.dat"), 378, 0, 0), 0);
  // Host at slot 1 with two additional indexes, so slots 2 and 3 are reserved and the valid member
  // numbers are 1 and 2; 0 and 3 below lie just outside.
  ASSERT_EQ(create_index_file(layer, 1, path("m.idx"), 12, 0, 1, 2, 0, 0), 0);
  EXPECT_EQ(create_member_index(layer, 0, 12, 0, 1, 1), fe::kWrongFileType);
  EXPECT_EQ(create_member_index(layer, 1, 12, 0, 1, 0), fe::kBadMember);
  EXPECT_EQ(create_member_index(layer, 1, 12, 0, 1, 3), fe::kBadMember);
  EXPECT_EQ(create_member_index(layer, 1, 65, 0, 1, 1), fe::kKeyTooLong);
  EXPECT_EQ(create_member_index(layer, 5, 12, 0, 1, 1), fe::kNotOpen);
  // Succeeds after the refusals above, one of which named this same member with a 65-byte key, so
  // a refused call must not use the member up.
  ASSERT_EQ(create_member_index(layer, 1, 12, 0, 1, 1), 0);
  EXPECT_EQ(create_member_index(layer, 1, 12, 0, 1, 1), fe::kInUse);
  EXPECT_EQ(create_member_index(layer, 2, 12, 0, 1, 1), fe::kBadMember);  // 2 is a member
  // A member cannot be closed on its own; the host closes all of them.
  EXPECT_EQ(close_file(layer, 2), fe::kBadMember);
  ASSERT_EQ(close_file(layer, 1), 0);
  // Member 2 was never created, so slot 3 was only reserved; closing the host has to free it along
  // with the open member in slot 2.
  for (int n : {1, 2, 3}) EXPECT_EQ(layer.slots[n].state, FileState::Closed);
}

}  // namespace
}  // namespace racelog::records
