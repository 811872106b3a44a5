/*
 * Forwards file calls to the wrapped env while keeping a second account of what a power cut would
 * leave on the disk. A file is an index into files_, and the name maps and the handle map refer to
 * it by that index, so its bytes outlive a rename or removal. Changes pass through change() first,
 * which counts them and sets off the cut; reads, opens and locks only test cut_. A flush moves a
 * file's pending writes into its flushed bytes, and a directory flush copies names_ to on_disk_.
 * settle() builds the final directory from these.
 */
#include "records/support/power_loss_file_env.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "records/support/scratch_dir.h"

namespace racelog::records::testing {

namespace fs = std::filesystem;

const char* name_of(PowerLoss model) {
  switch (model) {
    case PowerLoss::kNothingKept:
      return "nothing kept";
    case PowerLoss::kEverythingKept:
      return "everything kept";
    case PowerLoss::kSubset:
      return "a random subset";
    case PowerLoss::kPrefix:
      return "in order up to a point";
    case PowerLoss::kOutOfOrder:
      return "out of order, torn at 512";
    case PowerLoss::kTornPrefix512:
      return "in order, the last torn at 512";
    case PowerLoss::kTornPrefix4096:
      return "in order, the last torn at 4096";
    case PowerLoss::kTornSubset4096:
      return "out of order, torn at 4096";
    case PowerLoss::kDirectoryLost:
      return "directory changes lost";
  }
  return "?";
}

// The three models left out make no draw in settle(), so every seed gives the same layout for
// them.
bool is_random(PowerLoss model) {
  return model != PowerLoss::kNothingKept && model != PowerLoss::kEverythingKept &&
         model != PowerLoss::kDirectoryLost;
}

PowerLossFileEnv::PowerLossFileEnv(FileEnv& base, std::string dir)
    : FileEnvWrapper(base), dir_(std::move(dir)) {
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (!entry.is_regular_file()) continue;
    // Named as the layer names them: relative names in the current
    // directory, else the directory's path before the name.
    const std::string file = entry.path().filename().string();
    const std::string name = dir_ == "." ? file : dir_ + "/" + file;
    // The right side is evaluated first, so file_named() does not find the name yet and reads the
    // bytes. Both maps start alike because nothing is unflushed at this point.
    on_disk_[name] = names_[name] = file_named(name);
  }
}

// A new entry takes the file's present bytes as flushed, with nothing pending. It is not entered
// in names_ here; the callers do that. files_ only grows, so an index once given stays valid.
int PowerLossFileEnv::file_named(const std::string& name) {
  if (auto it = names_.find(name); it != names_.end()) return it->second;
  files_.push_back(File{file_bytes(name), {}});
  return static_cast<int>(files_.size()) - 1;
}

// Restarting the count makes n relative to this call: after cut_at(3) two changes go through and
// the third sets off the cut.
void PowerLossFileEnv::cut_at(long n) {
  counted_ = 0;
  cut_at_ = n;
}

void PowerLossFileEnv::cut_now() {
  if (cut_) return;
  cut_ = true;
  // Goes to the target directly, since this class's own close() and unlock() refuse once cut_ is
  // set.
  for (const auto& [handle, file] : handle_file_) target().close(handle);
  for (int h : locks_) target().unlock(h);
  handle_file_.clear();
  locks_.clear();
  if (on_cut) on_cut();
}

// Must run before the target is called, so that the change that sets off the cut never reaches the
// real files. A change the target then refuses has still been counted.
bool PowerLossFileEnv::change() {
  if (cut_) return false;
  ++counted_;
  if (cut_at_ == 0 || counted_ < cut_at_) return true;
  cut_now();
  return false;
}

SystemAnswer PowerLossFileEnv::opened(SystemAnswer answer, const char* name) {
  if (answer.failed()) return answer;
  // Two handles on one name get the same index, so their writes share one pending list and a flush
  // through either covers both.
  const int file = file_named(name);
  names_[name] = file;
  handle_file_[answer.handle()] = file;
  return answer;
}

SystemAnswer PowerLossFileEnv::open_existing(const char* name) {
  return cut_ ? -1 : opened(target().open_existing(name), name);
}

SystemAnswer PowerLossFileEnv::open_read_only(const char* name) {
  return cut_ ? -1 : opened(target().open_read_only(name), name);
}

SystemAnswer PowerLossFileEnv::create_exclusive(const char* name) {
  if (!change()) return -1;
  const SystemAnswer created = target().create_exclusive(name);
  if (created.failed()) return created;
  const int handle = created.handle();
  // A new entry even if the name was used before: on_disk_ or an unflushed removal may still refer
  // to the earlier file, whose bytes must stay apart.
  files_.push_back(File{});
  const int file = static_cast<int>(files_.size()) - 1;
  names_[name] = file;
  directory_changes_.push_back({DirectoryChange::kCreate, name, "", file});
  handle_file_[handle] = file;
  return handle;
}

SystemAnswer PowerLossFileEnv::read_at(int handle, int64_t offset, void* buffer, size_t n) {
  return cut_ ? -1 : target().read_at(handle, offset, buffer, n);
}

SystemAnswer PowerLossFileEnv::write_at(int handle, int64_t offset, const void* buffer, size_t n) {
  if (!change()) return -1;
  const SystemAnswer answer = target().write_at(handle, offset, buffer, n);
  const long put = answer.value;
  // Only the bytes the target really took are recorded, so a short write of 100 out of 378 leaves
  // 100 pending. order_ runs across all files, which lets settle() merge their writes into one
  // sequence.
  if (put > 0) {
    const auto it = handle_file_.find(handle);
    if (it != handle_file_.end()) {
      const auto* p = static_cast<const uint8_t*>(buffer);
      files_[static_cast<size_t>(it->second)].pending.push_back(
          {order_++, offset, std::vector<uint8_t>(p, p + put)});
    }
  }
  return answer;
}

SystemAnswer PowerLossFileEnv::close(int handle) {
  if (cut_) return -1;
  handle_file_.erase(handle);
  return target().close(handle);
}

namespace {

// Writing 3 bytes at offset 5 into a 2-byte file makes it 8 bytes long, with zeros at 2 to 4.
void apply(std::vector<uint8_t>& bytes, int64_t offset, const uint8_t* p, size_t n) {
  const size_t end = static_cast<size_t>(offset) + n;
  if (bytes.size() < end) bytes.resize(end, 0);  // a hole reads as zeros
  std::copy(p, p + n, bytes.begin() + offset);
}

}  // namespace

SystemAnswer PowerLossFileEnv::flush(int handle) {
  if (!change()) return -1;
  const auto it = handle_file_.find(handle);
  if (it == handle_file_.end()) return -1;
  File& f = files_[static_cast<size_t>(it->second)];
  // Applied in the order written, so that where writes overlap the later one wins. If the power
  // goes at this flush, change() has already returned and the writes stay pending.
  for (const Write& w : f.pending) apply(f.flushed, w.offset, w.bytes.data(), w.bytes.size());
  f.pending.clear();
  return 0;  // the real disk is not asked: the model is what counts
}

SystemAnswer PowerLossFileEnv::remove(const char* name) {
  if (!change()) return -1;
  const SystemAnswer rc = target().remove(name);
  if (rc.value == 0) {
    const auto it = names_.find(name);
    // The index lets settle() check that the name still means this file; -1, for a name not known
    // here, matches none. The entry in files_ stays, as on_disk_ may still name it.
    directory_changes_.push_back({DirectoryChange::kRemove, name, "", it == names_.end() ? -1 : it->second});
    if (it != names_.end()) names_.erase(it);
  }
  return rc;
}

bool PowerLossFileEnv::exists(const char* name) { return !cut_ && target().exists(name); }

SystemAnswer PowerLossFileEnv::rename_new(const char* from, const char* to) {
  if (!change()) return -1;
  const SystemAnswer rc = target().rename_new(from, to);
  if (rc.value == 0) {
    const int file = file_named(from);
    names_.erase(from);
    // The file keeps its index, so its pending writes and open handles follow it to the new name.
    names_[to] = file;
    directory_changes_.push_back({DirectoryChange::kRename, from, to, file});
  }
  return rc;
}

// Settles names only, for the whole map whatever the argument. File contents still need their own
// flush, and a flushed file whose creation is not yet in on_disk_ can still lose its name.
SystemAnswer PowerLossFileEnv::flush_directory(const char*) {
  if (!change()) return -1;
  on_disk_ = names_;
  directory_changes_.clear();
  return 0;
}

SystemAnswer PowerLossFileEnv::lock(const char* name) {
  if (cut_) return -1;
  const SystemAnswer handle = target().lock(name);
  if (!handle.failed()) locks_.insert(handle.handle());
  return handle;
}

SystemAnswer PowerLossFileEnv::unlock(int lock_handle) {
  if (cut_) return -1;
  locks_.erase(lock_handle);
  return target().unlock(lock_handle);
}

void PowerLossFileEnv::settle(PowerLoss model, uint32_t seed) {
  // Nothing may change after this, since the list below holds pointers into the pending writes.
  cut_now();
  std::mt19937 rng(seed);
  const auto coin = [&]() { return std::uniform_int_distribution<int>(0, 1)(rng) == 1; };

  // The unflushed writes of every file, in the order they were made.
  struct Pending {
    int file;
    const Write* write;
  };
  std::vector<Pending> writes;
  for (size_t f = 0; f < files_.size(); ++f)
    for (const Write& w : files_[f].pending) writes.push_back({static_cast<int>(f), &w});
  std::sort(writes.begin(), writes.end(),
            [](const Pending& a, const Pending& b) { return a.write->order < b.write->order; });

  std::vector<Pending> kept;
  size_t prefix = 0;
  int tear_size = 0;
  bool tear_last = false;
  bool shuffled = false;
  switch (model) {
    case PowerLoss::kNothingKept:
      break;
    case PowerLoss::kEverythingKept:
    case PowerLoss::kDirectoryLost:
      kept = writes;
      break;
    case PowerLoss::kSubset:
      for (const Pending& p : writes)
        if (coin()) kept.push_back(p);
      break;
    case PowerLoss::kOutOfOrder:
    case PowerLoss::kTornSubset4096:
      for (const Pending& p : writes)
        if (coin()) kept.push_back(p);
      shuffled = true;
      tear_size = model == PowerLoss::kOutOfOrder ? 512 : 4096;
      break;
    case PowerLoss::kPrefix:
    case PowerLoss::kTornPrefix512:
    case PowerLoss::kTornPrefix4096:
      // Both ends are included: with three writes the prefix is 0 to 3, so none or all may be
      // kept.
      prefix = std::uniform_int_distribution<size_t>(0, writes.size())(rng);
      kept.assign(writes.begin(), writes.begin() + static_cast<long>(prefix));
      if (model != PowerLoss::kPrefix) {
        tear_size = model == PowerLoss::kTornPrefix512 ? 512 : 4096;
        tear_last = true;
      }
      break;
  }
  if (shuffled) std::shuffle(kept.begin(), kept.end(), rng);

  // The write to tear: the last kept one, or a random kept one that crosses
  // a boundary.
  long torn = -1;
  if (tear_size > 0 && !kept.empty()) {
    // Compares the blocks of the first and last byte. At 512, a write of 378 bytes at 378 ends at
    // 755 and crosses from block 0 to 1; one of 512 bytes at 512 ends at 1023 and stays in block
    // 1. Recorded writes are never empty, so the last byte exists.
    const auto crosses = [&](const Pending& p) {
      return p.write->offset / tear_size !=
             (p.write->offset + static_cast<int64_t>(p.write->bytes.size()) - 1) / tear_size;
    };
    if (tear_last) {
      // A last write within one block lands whole; no earlier one is torn in its place.
      torn = crosses(kept.back()) ? static_cast<long>(kept.size()) - 1 : -1;
    } else {
      std::vector<long> candidates;
      for (size_t i = 0; i < kept.size(); ++i)
        if (crosses(kept[i])) candidates.push_back(static_cast<long>(i));
      if (!candidates.empty())
        torn = candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(rng)];
    }
  }

  // The directory: as flushed, then the kept changes that can still apply.
  std::map<std::string, int> names = on_disk_;
  // Drawn apart from the prefix of the writes, so the directory may be ahead of the file contents
  // or behind them.
  size_t directory_prefix = 0;
  if (model == PowerLoss::kPrefix || model == PowerLoss::kTornPrefix512 ||
      model == PowerLoss::kTornPrefix4096)
    directory_prefix = std::uniform_int_distribution<size_t>(0, directory_changes_.size())(rng);
  // Replayed in the order made, but a change whose ground was lost with an earlier one is skipped.
  for (size_t i = 0; i < directory_changes_.size(); ++i) {
    bool keep = false;
    switch (model) {
      case PowerLoss::kEverythingKept:
        keep = true;
        break;
      case PowerLoss::kNothingKept:
      case PowerLoss::kDirectoryLost:
        keep = false;
        break;
      case PowerLoss::kSubset:
      case PowerLoss::kOutOfOrder:
      case PowerLoss::kTornSubset4096:
        keep = coin();
        break;
      default:
        keep = i < directory_prefix;
        break;
    }
    if (!keep) continue;
    const DirectoryChange& c = directory_changes_[i];
    switch (c.kind) {
      case DirectoryChange::kCreate:
        // If the removal of an older file of this name was dropped, the name is still taken and
        // the older file keeps it.
        if (!names.count(c.name)) names[c.name] = c.file;
        break;
      case DirectoryChange::kRename:
        // Needs the old name to mean this very file and the new one to be free, as rename_new
        // never replaces a file.
        if (auto it = names.find(c.name); it != names.end() && it->second == c.file && !names.count(c.to)) {
          names.erase(it);
          names[c.to] = c.file;
        }
        break;
      case DirectoryChange::kRemove:
        if (auto it = names.find(c.name); it != names.end() && it->second == c.file) names.erase(it);
        break;
    }
  }

  // Each file's bytes: flushed, then its kept writes in the chosen order.
  std::vector<std::vector<uint8_t>> bytes(files_.size());
  for (size_t f = 0; f < files_.size(); ++f) bytes[f] = files_[f].flushed;
  for (size_t i = 0; i < kept.size(); ++i) {
    const Write& w = *kept[i].write;
    std::vector<uint8_t>& b = bytes[static_cast<size_t>(kept[i].file)];
    if (static_cast<long>(i) != torn) {
      // Where kept writes overlap, the one applied last wins, which is how a shuffled order shows
      // in the bytes.
      apply(b, w.offset, w.bytes.data(), w.bytes.size());
      continue;
    }
    // Torn: the pieces between boundaries each land or not, but not all
    // and not none.
    std::vector<std::pair<int64_t, int64_t>> pieces;  // [from, to) in the file
    const int64_t end = w.offset + static_cast<int64_t>(w.bytes.size());
    for (int64_t at = w.offset; at < end;) {
      // Cuts at multiples of tear_size in the file, not in the write: 378 bytes at 378 with 512
      // give [378, 512) and [512, 756).
      const int64_t next = std::min(end, (at / tear_size + 1) * tear_size);
      pieces.push_back({at, next});
      at = next;
    }
    std::vector<bool> lands(pieces.size());
    // Ends only because a torn write crosses a boundary and so has at least two pieces; a single
    // piece would be all or none at every draw.
    do {
      for (size_t k = 0; k < pieces.size(); ++k) lands[k] = coin();
    } while (std::all_of(lands.begin(), lands.end(), [](bool v) { return v; }) ||
             std::none_of(lands.begin(), lands.end(), [](bool v) { return v; }));
    for (size_t k = 0; k < pieces.size(); ++k)
      if (lands[k])
        apply(b, pieces[k].first, w.bytes.data() + (pieces[k].first - w.offset),
              static_cast<size_t>(pieces[k].second - pieces[k].first));
  }

  // Emptied first, so that files whose names did not survive are gone. Everything needed is
  // already in memory.
  for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
  for (const auto& [name, file] : names) write_file_bytes(name, bytes[static_cast<size_t>(file)]);
}

}  // namespace racelog::records::testing
