#pragma once
// One rebuild of a file set (RBLIFIL, rebuild.h): its state and its steps,
// in rebuild.cpp (the run, the dialogue, the buffers and the give-up),
// data_file_repair.cpp (the data file's header and slots),
// interrupted_operation.cpp (the slot a stopped operation left) and
// index_load.cpp (the index file and its keys).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/base/mapped_memory.h"
#include "records/base/result.h"
#include "records/file/file_control.h"
#include "records/file/file_errors.h"
#include "records/file/file_header.h"
#include "records/file/save_note.h"
#include "records/index/index_bulk_load.h"
#include "records/index/key_build.h"
#include "records/rebuild/kept_key_store.h"
#include "records/rebuild/rebuild.h"
#include "records/rebuild/rebuild_batch.h"
#include "records/record/file_set_def.h"
#include "records/record/layer_state.h"

namespace racelog::records::rebuild_steps {

namespace fe = file_error;
namespace rbe = rebuild_error;

constexpr int kMarksEvery = 128;  // one "d" per 128 slots, one "i" per 128 keys
constexpr int kLookAhead = 8;     // keys whose descents run ahead of the one going in

// The keys of one index, built during the data walk in file order, so that
// its load need not read the data file again: 4 + key length bytes for
// each active record with a key, growing with the records up to the budget
// (rebuild.h), and given back piece by piece as the load takes them.
struct KeptKeys {
  bool kept = false;  // else the load builds its keys from the data file
  int key_length = 0;
  KeyRecipe recipe;
  std::array<uint8_t, kMaxKeyLength> built{};
  KeptKeyStore store;
  void drop() {
    kept = false;
    store.clear();
  }
};

class Rebuild {
 public:
  Rebuild(LayerState& layer, FileSetDef& set, IndexLoad load, size_t kept_keys_budget)
      : layer_(layer), set_(set), load_(load), kept_keys_budget_(kept_keys_budget) {}

  Status run();

 private:
  // The batch area and the record buffer: 0, kNoBatchArea or kNoRecordBuffer.
  int take_buffers();
  void release_buffers();
  // Each step returns success or the failure with the file it concerns.
  // The data file, then every index, then the close that clears the mark.
  Status rebuild_files();
  // Refuses a data or index file that cannot be the set's (foreign_file.h).
  Status judge_files();
  Status rebuild_data_file();
  // Opens the data file by hand into slot and reads its header.
  Status open_data_file(FileControl& slot);
  // Mends what older formats and an interrupted program leave in a data
  // file's header; true when the header is to be written back.
  bool repair_header(FileHeader& h);
  // Settles the header with the definition (a dialogue where they differ)
  // and refuses what cannot be walked; true when it changes what is to be
  // written.
  Result<bool> settle_with_definition(FileHeader& h);
  int walk_data_slots(FileControl& slot, int record_length);
  // Puts right the one slot that a record operation stopped part-way may
  // have left torn, from the note beside the update mark (save_note.h),
  // then clears the note.
  int finish_interrupted_operation(FileControl& slot);
  Result<bool> take_back_add(FileControl& slot, const SaveNote& note, bool whole_new);
  Result<bool> restore_rewrite(FileControl& slot, const SaveNote& note);
  // Which indexes have their keys kept from the walk; then, for each active
  // record of the walk, its keys.
  void begin_keeping_keys();
  void keep_keys(const uint8_t* record, int record_length, int32_t position);
  Status rebuild_index_file();
  Status reload_additional_index(int i);
  Status load_index(int i);
  // The index file of host carries the update mark, on disk, while an index
  // of it is loaded: a stop in between leaves it to be rebuilt again.
  Status mark_index_loading(int host);
  Status unmark_index_loaded(int host);
  Status add_batch(int b, int x, const IndexDef& def, RebuildBatch& batch, IndexBulkLoad& bulk);
  // After a failure: the files closed unwritten, a begun index deleted, the
  // lock given up; returns the failure.
  Failure give_up(Failure failure);

  void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ask_yes_no();
  // Shows where header and definition differ and asks which value stands;
  // true when the definition's is to replace the header's.
  bool discrepancy(const char* quantity, long header_value, long definition_value);
  static Failure fail(int code, int file) { return Failure{code, file}; }
  // The failure of a file-level building block (a transfer, a header
  // write), passed on as the rebuild's: reported to the file level as an
  // operation's would be (file_level.h).
  Failure block_failed(int code, int file) { return Failure{report_failure(layer_, code), file}; }
  Failure block_failed(const Status& failed, int file) {
    return Failure{report_failure(layer_, failed.code()), file, failed.system_error()};
  }

  LayerState& layer_;
  FileSetDef& set_;
  IndexLoad load_;
  size_t kept_keys_budget_;
  int d_ = -1;
  std::string data_name_;
  std::string index_name_;
  std::vector<uint8_t> batch_area_;
  std::vector<uint8_t> record_;
  int rejected_ = 0;                  // duplicate keys rejected in the index being loaded
  long key_counter_ = 0;              // keys handled in the index being loaded
  bool index_recreated_ = false;      // the index file on disk is this rebuild's
  std::vector<uint8_t> largest_key_;  // largest key of the earlier batches
  std::vector<KeptKeys> kept_;        // one per index of the set
  MemoryPool pool_;                   // loaded keys' pieces, for the nodes
  size_t kept_bytes_ = 0;
};

}  // namespace racelog::records::rebuild_steps
