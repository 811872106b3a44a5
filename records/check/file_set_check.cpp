/*
 * Checks a file set by running the data file's and the index file's checks and then matching index
 * keys with records. Keys gathered from the index nodes go into one sorter per index, and a
 * KeyCrossCheck draws them out again while the data file's slots are walked. Each part collects
 * its problems in its own list, and the lists are joined only at the end, so the order of the
 * report does not depend on the order of the work. A separate walk lists the keys of one index in
 * key order, from an image in memory or from an opened file.
 */
#include "records/check/file_set_check.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "records/check/check_problems.h"
#include "records/check/data_file_check.h"
#include "records/check/external_sort.h"
#include "records/check/index_check.h"
#include "records/check/tree_check.h"
#include "records/index/key_build.h"

namespace racelog::records {

namespace {

// What kept a file from being read, with the operating system's reason
// when it gave one.
std::string image_failure(ImageResult r, const std::string& reason) {
  // Stays empty when the system gave no reason, so the text does not end in a stray colon. The
  // caller puts the file's name in front.
  const std::string because = reason.empty() ? "" : ": " + reason;
  switch (r) {
    case ImageResult::kCannotOpen:
      return "cannot be opened" + because;
    case ImageResult::kReadFailed:
      return "cannot be read" + because;
    case ImageResult::kTooLarge:
      return "is too large for a file of this layer";
    case ImageResult::kRead:
      break;
  }
  return "";
}

// One index of the file: its problems, its tree's walk and its keys on
// their way to the cross-check.
struct IndexPart {
  std::string where;
  FileHeader header;
  Problems problems;  // header, tree and entry count
  // Null while the keys of this index are not to be matched with the records; check_index() also
  // drops it when the tree's walk or the sort fails.
  std::unique_ptr<PositionSorter> keys;
  TreeLeaves leaves;
  // Set only after keys was finished with success, so where cross exists keys does too; run()
  // relies on that.
  std::unique_ptr<KeyCrossCheck> cross;
};

// The whole check, in this order: the data file's header; the index file's
// headers; one read of the index nodes in file order, the leaves' keys
// sorted by the record they name; each tree's walk; one read of the data
// file's slots in order, every active record met with the keys that name
// it; the free-record chain.
class SetInspection {
 public:
  SetInspection(FileEnv& env, const FileSetDef& def, const std::string& dir, const CheckLimits& limits)
      : env_(env),
        def_(def),
        limits_(limits),
        data_name_(file_set_path(def, dir, ".dat")),
        index_name_(file_set_path(def, dir, ".idx")),
        data_file_(env),
        index_file_(env),
        data_(data_file_, data_name_, limits.free_links) {}

  SetCheck run();

 private:
  void check_index_file(const DataLayout& data);
  void check_index(int m, const IndexFileView& file, const DataLayout& data, IndexPart& part,
                   std::vector<bool>& used, const NodeTable& table, const IndexView& index);
  void scratch_failed(const std::string& reason);

  FileEnv& env_;
  const FileSetDef& def_;
  const CheckLimits& limits_;
  // The names and files must stay declared before data_, because members are initialised in
  // declaration order and data_ is built from data_file_ and data_name_.
  const std::string data_name_, index_name_;
  PositionedFile data_file_, index_file_;
  DataFileCheck data_;
  Problems opening_data_, index_host_, scratch_;
  std::unique_ptr<ByteSource> index_source_;
  // Numbered like parts_. An empty entry is an index whose header gives no usable key or node
  // layout; its tree is not walked.
  std::vector<std::optional<IndexView>> views_;
  std::vector<IndexPart> parts_;
  bool unreadable_ = false;
};

// Several indexes may fail to sort, but only the first reason becomes a line. Each failure marks
// the whole check as unreadable.
void SetInspection::scratch_failed(const std::string& reason) {
  if (scratch_.count() == 0) scratch_.add_line(reason);
  unreadable_ = true;
}

SetCheck SetInspection::run() {
  std::string reason;
  DataLayout data;
  if (const ImageResult r = data_file_.open(data_name_, &reason); r != ImageResult::kRead) {
    opening_data_.add(data_name_, image_failure(r, reason));
    unreadable_ = true;
  } else {
    data = data_.check_header(def_);
  }
  if (def_.index_count > 0) {
    // open() clears the reason before it does anything else, so one left by the data file cannot
    // show up here. A data file that could not be opened does not stop the index file's own
    // checks.
    if (const ImageResult r = index_file_.open(index_name_, &reason); r != ImageResult::kRead) {
      index_host_.add(index_name_, image_failure(r, reason));
      unreadable_ = true;
    } else {
      check_index_file(data);
    }
  }
  std::vector<KeyCrossCheck*> crosses;
  for (IndexPart& part : parts_) {
    if (part.cross) crosses.push_back(part.cross.get());
  }
  if (data.walked) {
    // One walk serves all the indexes at once. The positions must come in ascending order, because
    // record() takes a key with a smaller position as one whose record did not turn up.
    data_.walk_slots([&](int32_t position, const uint8_t* record) {
      for (KeyCrossCheck* c : crosses) c->record(position, record);
    });
  }
  for (IndexPart& part : parts_) {
    if (!part.cross) continue;
    part.cross->finish();
    // The sorter is asked again after its last key was drawn, since its finish() in check_index()
    // could only report what had failed by then.
    if (!part.keys->failure().empty()) scratch_failed(part.keys->failure());
  }

  SetCheck check;
  // This order is the order of the report: data file, index file, each index with its keys and
  // records, and scratch trouble last. The keys' lists are filled by finish(), so they must be
  // joined after it.
  std::vector<const Problems*> order = {&opening_data_, &data_.header_problems, &data_.slot_problems,
                                        &data_.chain_problems, &index_host_};
  for (const IndexPart& part : parts_) {
    order.push_back(&part.problems);
    if (part.cross) {
      order.push_back(&part.cross->key_problems);
      order.push_back(&part.cross->record_problems);
    }
  }
  order.push_back(&scratch_);
  join_problems(order, check.problems);
  check.unreadable = unreadable_;
  return check;
}

void SetInspection::check_index_file(const DataLayout& data) {
  // Kept as a member because the IndexFileView holds a pointer to it.
  index_source_ = std::make_unique<ByteSource>(index_file_);
  const ByteSource& f = *index_source_;
  FileHeader host;
  const std::optional<IndexFileView> file = check_index_host(f, def_, index_name_, index_host_, host);
  if (!file) return;

  // Only indexes that are both defined and present get checked: with three defined and
  // additional_indexes 1, the count is 2. check_index_host() has already reported the difference.
  const int count =
      def_.indexes == nullptr ? 0 : std::min<int>(def_.index_count, host.additional_indexes + 1);
  // Sized once, before references to the elements are taken, so those references stay valid
  // through the rest of the check.
  parts_.resize(static_cast<size_t>(count));
  views_.resize(static_cast<size_t>(count));
  for (int m = 0; m < count; ++m) {
    const IndexDef& d = def_.indexes[m];
    IndexPart& part = parts_[static_cast<size_t>(m)];
    part.where = index_name_ + " index " + std::to_string(m) +
                 (d.index_name != nullptr ? std::string(" (") + d.index_name + ")" : "");
    part.header.decode(f.at(int64_t{kHeaderSize} * m, kHeaderSize));
    views_[static_cast<size_t>(m)] = check_index_header(part.header, m, d, *file, part.where, part.problems);
    // The keys are matched with the records only where both can be read
    // as the definition gives them.
    if (views_[static_cast<size_t>(m)] && data.walked && part.header.key_length == d.key_length &&
        part.header.duplicates == d.duplicates) {
      part.keys = std::make_unique<PositionSorter>(env_, key_item_size(*views_[static_cast<size_t>(m)]),
                                                   limits_.key_sort_bytes);
      // A damaged negative count would turn into a huge size_t, so it is raised to 0.
      part.keys->expect(static_cast<size_t>(std::max(0, part.header.entry_count)));
    }
  }

  // Built after the loop above because it is given the views of all the indexes, with which it
  // passes on each leaf's keys under their index's number.
  NodeTable table(*file, views_, limits_.node_table_bytes);
  Bytes rest(kKeyItemKey + kMaxKeyLength);
  table.read_nodes([&](int member, int64_t leaf, int entry, const uint8_t* key, int32_t position) {
    PositionSorter* keys = parts_[static_cast<size_t>(member)].keys.get();
    if (keys == nullptr) return;
    put_key_item_rest(leaf, entry, key, *views_[static_cast<size_t>(member)], rest.data());
    keys->add(position, rest.data());
  });

  std::vector<bool> used(static_cast<size_t>(file->node_count), false);
  for (int m = 0; m < count; ++m) {
    if (!views_[static_cast<size_t>(m)]) continue;
    check_index(m, *file, data, parts_[static_cast<size_t>(m)], used, table, *views_[static_cast<size_t>(m)]);
  }
}

// Walks one tree, then completes and sorts its keys and builds the cross-check that run() will
// feed.
void SetInspection::check_index(int m, const IndexFileView& file, const DataLayout& data, IndexPart& part,
                                std::vector<bool>& used, const NodeTable& table, const IndexView& index) {
  const FileHeader& h = part.header;
  TreeCheck tree(table, file, index, used, part.leaves, part.where, part.problems);
  bool whole = true;
  // Here whole stays true, so the cross-check is still built and can report the records that
  // should have had a key.
  if (h.root_node == 0) {
    // No tree: every record is without its key.
    if (h.entry_count != 0)
      part.problems.add(part.where, "has no root node but an entry count of ", h.entry_count);
  } else {
    part.leaves.reset(file.node_count);
    whole = tree.run(h.root_node);
    // A walk that stopped early has counted only part of the keys, so its count says nothing about
    // the header's.
    if (whole && h.entry_count != tree.keys()) {
      part.problems.add(part.where, "entry count is ", h.entry_count, " but the leaves hold ", tree.keys(),
                        " keys");
    }
  }
  // After a broken walk, records whose keys sit in unreached leaves would look as if they had
  // none. Dropping the sorter leaves this index out of the cross-check.
  if (!whole || !part.keys) {
    part.keys.reset();
    return;
  }
  // Leaves of this tree that the read in file order took for another
  // index's: their keys as this index reads them.
  Bytes rest(key_item_size(index));
  NodeLook leaf;
  for (int32_t pos : tree.leaves_read_as_another()) {
    const uint8_t* node = file.node(pos);
    if (node == nullptr) continue;
    look_at_node(node, file, index, leaf);
    leaf_keys(leaf, index, file.node_number(pos),
              [&](int, int64_t number, int entry, const uint8_t* key, int32_t position) {
                put_key_item_rest(number, entry, key, index, rest.data());
                part.keys->add(position, rest.data());
              });
  }
  // No keys are added after this call. When it fails no cross-check is built, so records are not
  // judged against part of the keys.
  if (!part.keys->finish()) {
    scratch_failed(part.keys->failure());
    part.keys.reset();
    return;
  }
  part.cross =
      std::make_unique<KeyCrossCheck>(def_.indexes[m], index, data, *part.keys, part.leaves, part.where);
}

}  // namespace

std::vector<std::string> check_file_set(FileEnv& env, const FileSetDef& def, const std::string& dir) {
  return inspect_file_set(env, def, dir).problems;
}

SetCheck inspect_file_set(FileEnv& env, const FileSetDef& def, const std::string& dir) {
  // The temporary limits live until the call returns, which is long enough for SetInspection to
  // hold them by reference.
  return inspect_file_set(env, def, dir, CheckLimits{});
}

SetCheck inspect_file_set(FileEnv& env, const FileSetDef& def, const std::string& dir,
                          const CheckLimits& limits) {
  return SetInspection(env, def, dir, limits).run();
}

namespace {

// Goes down to the leftmost leaf and then along the right siblings, adding to keys as it goes, so
// a false result leaves the keys read up to that point.
bool keys_in_order(const ByteSource& source, int member, std::vector<IndexKey>& keys) {
  keys.clear();
  std::string reason;
  const std::optional<IndexFileView> file = index_file_view(source, reason);
  if (!file) return false;
  FileHeader host;
  host.decode(source.at(0, kHeaderSize));
  if (member < 0 || member > host.additional_indexes) return false;
  FileHeader h;
  h.decode(source.at(int64_t{kHeaderSize} * member, kHeaderSize));
  const std::optional<IndexView> index = index_view(h, member, file->node_size, reason);
  if (!index) return false;
  // No root means an index without keys, which counts as a complete walk.
  if (h.root_node == 0) return true;

  std::vector<bool> used(static_cast<size_t>(file->node_count), false);
  NodeLook n;
  int32_t pos = h.root_node;
  for (int depth = 0;; ++depth) {
    // The descent sets no used marks; this limit is what ends it when branch pointers form a loop.
    // At most ten nodes are looked at, the leaf included.
    if (depth >= 10 || !file->is_node(pos)) return false;
    look_at_node(file->node(pos), *file, *index, n);
    if (n.header.leaf != 0) break;
    if (n.entries.empty()) return false;
    pos = n.entries.front().pointer;
  }
  while (pos != 0) {
    // A leaf met a second time means the sibling chain loops back, so the chain ends after at most
    // node_count leaves.
    if (!file->is_node(pos) || used[static_cast<size_t>(file->node_number(pos))]) return false;
    used[static_cast<size_t>(file->node_number(pos))] = true;
    const uint8_t* node = file->node(pos);
    if (node == nullptr) return false;
    look_at_node(node, *file, *index, n);
    if (n.header.leaf == 0) return false;
    leaf_keys(n, *index, 0, [&](int, int64_t, int, const uint8_t* key, int32_t record) {
      keys.push_back({Bytes(key, key + index->key_length), record});
    });
    // Tested after the keys were taken, so the entries decoded before the fault are kept although
    // the walk fails.
    if (n.fault != EntryFault::kNone) return false;
    pos = n.header.right_sibling;
  }
  return true;
}

}  // namespace

bool index_keys_in_order(const Bytes& index_file, int member, std::vector<IndexKey>& keys) {
  return keys_in_order(ByteSource(index_file), member, keys);
}

bool index_keys_in_order(const PositionedFile& index_file, int member, std::vector<IndexKey>& keys) {
  return keys_in_order(ByteSource(index_file), member, keys);
}

std::string hex_bytes(const uint8_t* bytes, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    // Four bytes hold a blank, two digits and the closing zero. The bytes 0A and FF give "0A FF",
    // and n of 0 gives an empty string.
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
    s += b;
  }
  return s;
}

}  // namespace racelog::records
