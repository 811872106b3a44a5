#pragma once
// A FileEnv whose machine loses its power. Every call goes to the real
// files as usual, so the run sees what a running system shows; besides,
// the env keeps what the disk itself would hold: each file's bytes as of
// its last flush, and every write made since, in order; the directory as
// of its last flush, and every creation, rename and removal since.
//
// From the chosen change on (a write, a flush, a creation, a rename, a
// removal or a directory flush), that change and every later call is
// dropped and the handles are closed, as for a killed program. settle()
// then lays the files out in the directory as the disk has them after the
// cut: the flushed state, plus the part of the unflushed writes and
// directory changes that the model keeps.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "records/file/file_env_wrapper.h"

namespace racelog::records::testing {

enum class PowerLoss {
  kNothingKept,     // every unflushed write and directory change lost
  kEverythingKept,  // all of them kept: a kill
  kSubset,          // a random subset, in order
  kPrefix,          // in order up to a random point
  kOutOfOrder,      // a random subset in a random order, one write torn at 512 bytes
  kTornPrefix512,   // in order up to a point, the last kept write torn at 512 bytes
  kTornPrefix4096,  // the same at 4096 bytes
  kTornSubset4096,  // a random subset in a random order, one write torn at 4096 bytes
  kDirectoryLost,   // every write kept, every unflushed directory change lost
};
const char* name_of(PowerLoss model);
inline constexpr PowerLoss kEveryPowerLoss[] = {
    PowerLoss::kNothingKept,    PowerLoss::kEverythingKept, PowerLoss::kSubset,
    PowerLoss::kPrefix,         PowerLoss::kOutOfOrder,     PowerLoss::kTornPrefix512,
    PowerLoss::kTornPrefix4096, PowerLoss::kTornSubset4096, PowerLoss::kDirectoryLost};
// Whether the model draws at random (and is worth more than one seed).
bool is_random(PowerLoss model);

class PowerLossFileEnv final : public FileEnvWrapper {
 public:
  // base works on the real files; dir is the one directory the run uses,
  // whose files as they are now count as on the disk.
  PowerLossFileEnv(FileEnv& base, std::string dir);

  // The power goes at the n-th change counted from now (n >= 1): it is not
  // made, nor is anything after it. 0: never.
  void cut_at(long n);
  long changes() const { return counted_; }
  bool cut() const { return cut_; }
  // Cuts now if the power has not gone yet (a cut after the last change).
  void cut_now();
  // Called once when the power goes, after the handles are closed.
  std::function<void()> on_cut;
  // Lays out the directory as the disk holds it after the cut, by model,
  // drawing with seed.
  void settle(PowerLoss model, uint32_t seed);

  SystemAnswer open_existing(const char* name) override;
  SystemAnswer open_read_only(const char* name) override;
  SystemAnswer create_exclusive(const char* name) override;
  SystemAnswer read_at(int handle, int64_t offset, void* buffer, size_t n) override;
  SystemAnswer write_at(int handle, int64_t offset, const void* buffer, size_t n) override;
  SystemAnswer close(int handle) override;
  SystemAnswer flush(int handle) override;
  SystemAnswer remove(const char* name) override;
  bool exists(const char* name) override;
  SystemAnswer rename_new(const char* from, const char* to) override;
  SystemAnswer flush_directory(const char* name) override;
  SystemAnswer lock(const char* name) override;
  SystemAnswer unlock(int lock_handle) override;

 private:
  struct Write {
    long order;
    int64_t offset;
    std::vector<uint8_t> bytes;
  };
  struct File {
    std::vector<uint8_t> flushed;  // the bytes on the disk
    std::vector<Write> pending;    // written since the last flush
  };
  struct DirectoryChange {
    enum Kind { kCreate, kRename, kRemove } kind;
    std::string name, to;  // to: the new name of a rename
    int file;
  };

  bool change();                            // counts a change; false when the power is gone
  int file_named(const std::string& name);  // known file of that name, or a new one read from disk
  SystemAnswer opened(SystemAnswer answer, const char* name);

  std::string dir_;
  long cut_at_ = 0, counted_ = 0, order_ = 0;
  bool cut_ = false;
  std::vector<File> files_;
  std::map<std::string, int> names_;    // as the running system shows them
  std::map<std::string, int> on_disk_;  // as of the last directory flush
  std::vector<DirectoryChange> directory_changes_;
  std::map<int, int> handle_file_;
  std::set<int> locks_;
};

}  // namespace racelog::records::testing
