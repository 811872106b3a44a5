#include <algorithm>
#include <cstring>

#include "records/file/file_env.h"
#include "records/file/file_open.h"
#include "records/file/file_transfer.h"
#include "records/file/slot_scan.h"
#include "records/index/index_errors.h"
#include "records/index/index_file.h"
#include "records/index/index_insert.h"
#include "records/index/key_compare.h"
#include "records/rebuild/rebuild_run.h"

namespace racelog::records::rebuild_steps {

void Rebuild::begin_keeping_keys() {
  kept_bytes_ = 0;
  kept_.clear();
  kept_.resize(static_cast<size_t>(std::max(0, static_cast<int>(set_.index_count))));
  for (size_t i = 0; i < kept_.size(); ++i) {
    const IndexDef& def = set_.indexes[i];
    KeptKeys& k = kept_[i];
    // An index whose load would refuse its key length is not kept for.
    k.kept = def.key_length >= 1 && def.key_length <= kMaxKeyLength;
    k.key_length = def.key_length;
    k.recipe = key_recipe_of(def);
    if (k.kept) k.store = KeptKeyStore(def.key_length);
  }
}

void Rebuild::keep_keys(const uint8_t* record, int record_length, int32_t position) {
  for (KeptKeys& k : kept_) {
    if (!k.kept) continue;
    const int length = build_key_bytes(k.recipe, {record, static_cast<size_t>(record_length)},
                                       static_cast<size_t>(record_length), position, k.built);
    // A key that cannot be built stops the program in the index's own load,
    // as it would without the walk's keys.
    if (length == kUnbuildableKey) {
      kept_bytes_ -= k.store.count() * (static_cast<size_t>(k.key_length) + sizeof(int32_t));
      k.drop();
      continue;
    }
    if (length == 0) continue;  // a null key has no entry
    kept_bytes_ += static_cast<size_t>(k.key_length) + sizeof(int32_t);
    if (kept_bytes_ > kept_keys_budget_ || !k.store.push(position, k.built.data())) {
      for (KeptKeys& all : kept_) all.drop();
      return;
    }
  }
}

Status Rebuild::rebuild_index_file() {
  const int x = d_ + 1;
  const IndexDef& def = set_.indexes[0];
  say("\n\nExamining index file %s.", index_name_.c_str());
  say("\n\nRebuilding index file ");
  // A file that is there but cannot be opened is not ours to delete.
  const int existing = layer_.noted(layer_.env.open_existing(index_name_.c_str())).handle();
  if (existing == FileEnv::kNotOpenable) return fail(fe::kCannotOpenExisting, x);
  if (existing >= 0) layer_.noted(layer_.env.close(existing));
  // The new index file gets the old one's permissions (the creation gives
  // the owner's read and write alone), as the data file keeps its own.
  const int bits = existing >= 0 ? layer_.noted(layer_.env.permissions(index_name_.c_str())).value : -1;
  layer_.noted(layer_.env.remove(index_name_.c_str()));  // a missing file is what we expect
  if (int rc = create_index_file(layer_, x, index_name_, def.key_length, def.key_type, def.duplicates,
                                 set_.index_count - 1, set_.index_extension, set_.index_file_mode))
    return fail(rc, x);
  index_recreated_ = true;
  if (bits >= 0) layer_.noted(layer_.env.set_permissions(index_name_.c_str(), bits));
  // The old index file's removal and the new one's creation last before
  // the data file's mark can be cleared: else a power cut could bring the
  // old index back beside a data file that no longer says it is rebuilt.
  if (layer_.noted(layer_.env.flush_directory(index_name_.c_str())).value != 0)
    return fail(fe::kCannotCreateIndex, x);
  if (Status s = mark_index_loading(x); !s.ok()) return s;
  if (Status s = load_index(0); !s.ok()) return s;
  say("\nIndex file rebuild complete (%ld entries).",
      static_cast<long>(layer_.slots[static_cast<size_t>(x)].header.entry_count));
  if (Status s = unmark_index_loaded(x); !s.ok()) return s;
  if (int rc = close_file(layer_, x)) return fail(rc, x);
  return {};
}

Status Rebuild::mark_index_loading(int host) {
  FileControl& slot = layer_.slots[static_cast<size_t>(host)];
  slot.header.update_mark = kMarkRebuilding;
  if (Status written = write_headers(layer_, slot); !written.ok()) return block_failed(written, host);
  if (int rc = flush_file(layer_, host)) return fail(rc, host);
  return {};
}

Status Rebuild::unmark_index_loaded(int host) {
  if (int rc = flush_file(layer_, host)) return fail(rc, host);
  FileControl& slot = layer_.slots[static_cast<size_t>(host)];
  slot.header.update_mark = 0;
  if (Status written = write_headers(layer_, slot); !written.ok()) return block_failed(written, host);
  slot.header_unflushed = true;  // flushed by the close
  return {};
}

Status Rebuild::reload_additional_index(int i) {
  const int host = d_ + 1;
  const int x = host + i;
  const IndexDef& def = set_.indexes[i];
  say("\n\nRebuilding additional index #%d ", i);
  if (int rc = open_file(layer_, host, index_name_, set_.index_file_mode)) return fail(rc, host);
  if (i < 1 || i > layer_.slots[static_cast<size_t>(host)].header.additional_indexes)
    return fail(fe::kBadMember, host);
  layer_.slots[static_cast<size_t>(x)].state = FileState::Reserved;
  if (Status s = mark_index_loading(host); !s.ok()) return s;
  if (int rc = create_member_index(layer_, host, def.key_length, def.key_type, def.duplicates, i))
    return fail(rc, x);
  if (Status s = load_index(i); !s.ok()) return s;
  say("\nAdditional index member rebuild complete (%ld entries).",
      static_cast<long>(layer_.slots[static_cast<size_t>(x)].header.entry_count));
  if (Status s = unmark_index_loaded(host); !s.ok()) return s;
  if (int rc = close_file(layer_, host)) return fail(rc, host);
  return {};
}

Status Rebuild::load_index(int i) {
  const int x = d_ + 1 + i;
  const IndexDef& def = set_.indexes[i];
  // The data file is open, and marked, since its own rebuild.
  const FileHeader& h = layer_.slots[static_cast<size_t>(d_)].header;
  const int key_length = def.key_length;
  if (key_length < 1 || key_length > kMaxKeyLength) return fail(fe::kKeyTooLong, x);
  RebuildBatch batch(batch_area_, key_length, def.key_type);
  say("with Batch Size = %u.\n", static_cast<unsigned>(batch.capacity()));

  const KeyRecipe recipe = key_recipe_of(def);
  uint8_t key[kMaxKeyLength];
  rejected_ = 0;
  key_counter_ = 0;
  int b = 0;
  const int record_length = h.record_length;
  // The kept keys' memory, once loaded, holds the load's nodes.
  IndexBulkLoad bulk(layer_, x, &pool_);
  // The keys in file order, into batches. A batch's failure is kept here
  // with its file; the walk that called sees only its code.
  Status batch_failed;
  const auto add_key = [&](int32_t position, const uint8_t* entry_key) -> int {
    if (batch.full()) {
      batch_failed = add_batch(++b, x, def, batch, bulk);
      if (!batch_failed.ok()) return batch_failed.code();
      batch.clear();
    }
    batch.add(position, entry_key);
    return 0;
  };
  const auto stopped = [&](int rc) -> Status { return batch_failed.ok() ? fail(rc, 0) : batch_failed; };
  KeptKeys* kept = static_cast<size_t>(i) < kept_.size() && kept_[static_cast<size_t>(i)].kept
                       ? &kept_[static_cast<size_t>(i)]
                       : nullptr;
  if (kept != nullptr) {
    const int rc = kept->store.drain(add_key, pool_);
    kept->drop();
    if (rc != 0) return stopped(rc);
  } else {
    SlotScan scan(layer_, layer_.slots[static_cast<size_t>(d_)], record_length,
                  first_record_position(h.record_length), static_cast<int64_t>(h.logical_end) - 1,
                  SlotScan::End::kShortIsError);
    for (;;) {
      const Result<bool> moved = scan.next();
      if (!moved.ok()) return block_failed(moved.code(), d_);
      if (!moved.value()) break;
      const int32_t position = scan.position();
      const uint8_t* record = scan.record();
      if (record[0] == kDeleteMark) continue;
      const int length = build_key(layer_, recipe, {record, static_cast<size_t>(record_length)},
                                   static_cast<size_t>(record_length), position, key);
      if (length == 0) continue;  // a null key has no entry
      if (int rc = add_key(position, key)) return stopped(rc);
    }
  }
  if (batch.count() > 0) {
    if (Status s = add_batch(++b, x, def, batch, bulk); !s.ok()) return s;
  }
  // The nodes, then the headers, written once and flushed: from here on the
  // index file on disk holds the whole load.
  pool_.clear();
  if (int rc = bulk.finish()) return fail(rc, x);
  if (rejected_ > 0) {
    say("\nWARNING: %d record(s) contained rejected duplicate key values.\n", rejected_);
    say("\nPress RETURN to continue ...");
    std::string line;
    layer_.console.read_line(line);  // its content, or the end of input, does not matter
  }
  return {};
}

Status Rebuild::add_batch(int b, int x, const IndexDef& def, RebuildBatch& batch, IndexBulkLoad& bulk) {
  const int key_length = def.key_length;
  if (def.duplicates)
    batch.sort_distinct(layer_);  // every key ends with its position
  else
    batch.sort(layer_);
  const uint8_t* smallest = batch.key_of(batch.element_at(0));
  const uint8_t* largest = batch.key_of(batch.element_at(batch.count() - 1));
  // Keys that arrive in ascending order fill nodes to six sevenths.
  int split_mode = kSplitAscending;
  if (b > 1 && compare_keys(layer_, largest_key_.data(), smallest, key_length, def.key_type) > 0)
    split_mode = kSplitHalf;
  if (b == 1 || compare_keys(layer_, largest, largest_key_.data(), key_length, def.key_type) > 0)
    largest_key_.assign(largest, largest + key_length);

  // The descents of the next few keys go on while each key goes in.
  if (load_ == IndexLoad::kBulk) {
    for (int i = 0; i < kLookAhead && i < batch.count(); ++i) bulk.expect(batch.key_of(batch.element_at(i)));
  }
  for (int i = 0; i < batch.count(); ++i) {
    if (load_ == IndexLoad::kBulk && i + kLookAhead < batch.count())
      bulk.expect(batch.key_of(batch.element_at(i + kLookAhead)));
    const int e = batch.element_at(i);
    const int32_t position = batch.position_of(e);
    const uint8_t* key = batch.key_of(e);
    const int rc = load_ == IndexLoad::kBulk ? bulk.add(key, position, split_mode)
                                             : ADDKEY(layer_, x, key, position, split_mode);
    if (rc == index_error::kKeyExists) {
      say("\nDuplicate key rejected for record at offset %lxx [", static_cast<unsigned long>(position));
      for (int k = 0; k < key_length; ++k) say("%02x", key[k]);
      say("]\n");
      ++rejected_;
    } else if (rc != 0) {
      say("\nADDKEY terminating with code %d", rc);
      return fail(rc, x);
    }
    if (++key_counter_ % kMarksEvery == 0) say("i");
  }
  say(" B%d ", b);
  return {};
}

}  // namespace racelog::records::rebuild_steps
