// The order in which a save and a rebuild put their writes on the disk.
// While the data file carries its update mark, a power cut costs a rebuild
// and nothing else, so the order of the writes inside the mark cannot show
// in the files a start meets; these tests hold the order itself, so that a
// change that shortens the mark (or moves a write out of it) cannot also
// bring back an order that would then leave an index whose header is on
// disk before its nodes:
// - a save writes its held index nodes once each, in ascending position;
// - a rebuild's bulk load writes its nodes before the header that names
//   them; either load flushes them before the header that clears the index file's mark,
//   and the data file's mark is cleared only after the index file's last
//   flush.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "records/file/file_env_wrapper.h"
#include "records/file/file_header.h"
#include "records/rebuild/rebuild.h"
#include "records/store/testing/store_layer.h"
#include "records/support/record_fixture.h"

namespace racelog::records::testing {
namespace {

// Every write and flush that reaches the files, in the order made.
class WriteOrderFileEnv final : public FileEnvWrapper {
 public:
  struct Event {
    std::string file;
    bool flush = false;
    int64_t offset = 0;
    size_t length = 0;
    int mark = -1;  // a header write's update mark (offset 16), else -1
  };
  using FileEnvWrapper::FileEnvWrapper;

  SystemAnswer open_existing(const char* name) override {
    return named(FileEnvWrapper::open_existing(name), name);
  }
  SystemAnswer create_exclusive(const char* name) override {
    return named(FileEnvWrapper::create_exclusive(name), name);
  }
  SystemAnswer close(int handle) override {
    names_.erase(handle);
    return FileEnvWrapper::close(handle);
  }
  SystemAnswer rename_new(const char* from, const char* to) override {
    const SystemAnswer rc = FileEnvWrapper::rename_new(from, to);
    if (rc.value == 0)
      for (auto& [handle, name] : names_)
        if (name == from) name = to;
    return rc;
  }
  SystemAnswer write_at(int handle, int64_t offset, const void* buffer, size_t n) override {
    Event e{name_of(handle), false, offset, n};
    if (offset == 0 && n > 16) e.mark = static_cast<const uint8_t*>(buffer)[16];
    events.push_back(e);
    return FileEnvWrapper::write_at(handle, offset, buffer, n);
  }
  SystemAnswer flush(int handle) override {
    events.push_back(Event{name_of(handle), true});
    return FileEnvWrapper::flush(handle);
  }

  std::vector<Event> events;

 private:
  SystemAnswer named(SystemAnswer handle, const char* name) {
    if (!handle.failed()) names_[handle.handle()] = name;
    return handle;
  }
  std::string name_of(int handle) const {
    const auto it = names_.find(handle);
    return it == names_.end() ? "" : it->second;
  }
  std::map<int, std::string> names_;
};

void make_set(RecordFixture& f, int records, bool ascending) {
  ASSERT_EQ(f.init(), 0);
  ASSERT_EQ(f.store.CREIFIL(f.set), 0);
  for (int i = 1; i <= records; ++i) {
    const double weight = ascending ? i : (i * 7919) % 1801 - 900;
    ASSERT_EQ(f.store.ADDREC(0, racelog_record(weight, "r" + std::to_string(i)).data()), 0);
  }
  f.restart();
}

struct SaveCase {
  const char* what;
  int (*save)(RecordStore& store);
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.what; }

class HeldNodeOrder : public ::testing::TestWithParam<SaveCase> {};

// 80 ascending keys fill the last leaf, so that either save splits it and
// writes several nodes.
TEST_P(HeldNodeOrder, EachHeldNodeIsWrittenOnceInAscendingPosition) {
  RecordFixture f;
  make_set(f, 80, true);
  PosixFileEnv posix;
  WriteOrderFileEnv order(posix);
  ScriptedConsole console;
  RecordStore store(order, console);
  ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
  ASSERT_EQ(store.OPNIFIL(f.set), 0);
  order.events.clear();
  ASSERT_EQ(GetParam().save(store), 0);

  std::vector<int64_t> nodes;
  for (const auto& e : order.events) {
    if (e.file == f.idx() && e.flush) break;  // the save's own index flush ends its writes
    if (e.file == f.idx() && !e.flush && e.offset >= 512) nodes.push_back(e.offset);
  }
  ASSERT_GE(nodes.size(), 3u) << "the save must split a leaf";
  for (size_t i = 1; i < nodes.size(); ++i)
    EXPECT_LT(nodes[i - 1], nodes[i]) << "node write " << i << " of " << nodes.size();
  store.close_all_files();
  EXPECT_EQ(f.problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Saves, HeldNodeOrder,
    ::testing::Values(SaveCase{"an ADDREC at the end of the key order",
                               [](RecordStore& s) -> int {
                                 return s.ADDREC(0, racelog_record(1000.0, "new").data());
                               }},
                      SaveCase{"an RWTREC that moves the first key to the end", [](RecordStore& s) -> int {
                                 RacelogRecord r{};
                                 if (int rc = s.FRSREC(0, r.data())) return rc;
                                 return s.RWTREC(0, racelog_record(1000.0, "moved").data());
                               }}));

class RebuildWriteOrder : public ::testing::TestWithParam<IndexLoad> {};

TEST_P(RebuildWriteOrder, TheIndexIsWholeOnDiskBeforeEitherMarkIsCleared) {
  RecordFixture f;
  make_set(f, 300, false);
  std::remove(f.idx().c_str());
  PosixFileEnv posix;
  WriteOrderFileEnv order(posix);
  ScriptedConsole console;
  console.input.assign(4, "y");
  RecordStore store(order, console);
  ASSERT_EQ(store.INTISAM(10, 6, 4), 0);
  ASSERT_EQ(RBLIFIL(layer_of(store), f.set, GetParam()), 0) << console.output;
  const auto& ev = order.events;

  const auto last = [&](auto&& pick) {
    long at = -1;
    for (size_t i = 0; i < ev.size(); ++i)
      if (pick(ev[i])) at = static_cast<long>(i);
    return at;
  };
  const long marked = [&] {
    for (size_t i = 0; i < ev.size(); ++i)
      if (ev[i].file == f.idx() && ev[i].mark == kMarkRebuilding) return static_cast<long>(i);
    return -1L;
  }();
  const long last_node =
      last([&](const auto& e) { return e.file == f.idx() && !e.flush && e.offset >= 512; });
  const long index_cleared = last([&](const auto& e) { return e.file == f.idx() && e.mark == 0; });
  const long last_index_flush = last([&](const auto& e) { return e.file == f.idx() && e.flush; });
  const long data_cleared = last([&](const auto& e) { return e.file == f.dat() && e.mark == 0; });
  ASSERT_GE(marked, 0) << "the index file is marked while it loads";
  ASSERT_GT(last_node, marked);
  ASSERT_GT(index_cleared, last_node);
  ASSERT_GT(data_cleared, 0);

  // The bulk load's header, written once with the load's counts, follows
  // the nodes it names (a load key by key writes it as it goes).
  for (long i = marked + 1; GetParam() == IndexLoad::kBulk && i < last_node; ++i)
    EXPECT_FALSE(ev[i].file == f.idx() && !ev[i].flush && ev[i].offset == 0)
        << "a header write at event " << i << " before the last node write at " << last_node;
  // The nodes are flushed before the header that clears the index's mark.
  bool flushed = false;
  for (long i = last_node + 1; i < index_cleared; ++i)
    flushed = flushed || (ev[i].file == f.idx() && ev[i].flush);
  EXPECT_TRUE(flushed) << "no flush of the index file between its last node write and its mark's clear";
  // The data file keeps its mark until the index file is on disk.
  EXPECT_GT(last_index_flush, index_cleared);
  EXPECT_GT(data_cleared, last_index_flush);
  store.close_all_files();
  EXPECT_EQ(f.problems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Loads, RebuildWriteOrder, ::testing::Values(IndexLoad::kBulk, IndexLoad::kKeyByKey),
                         [](const auto& info) {
                           return info.param == IndexLoad::kBulk ? "Bulk" : "KeyByKey";
                         });

}  // namespace
}  // namespace racelog::records::testing
