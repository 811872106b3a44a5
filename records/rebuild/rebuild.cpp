#include "records/rebuild/rebuild.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "records/file/file_env.h"
#include "records/file/file_open.h"
#include "records/rebuild/foreign_file.h"
#include "records/rebuild/rebuild_run.h"
#include "records/record/file_set_lock.h"
#include "records/record/file_set_open.h"
#include "records/record/record_layer.h"

namespace racelog::records {

namespace rebuild_steps {

void Rebuild::say(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0)
    layer_.console.write(std::string_view(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1)));
}

bool Rebuild::ask_yes_no() {
  std::string line;
  for (;;) {
    // Input that has ended cannot answer: the header keeps its own value.
    if (!layer_.console.read_line(line)) return false;
    if (!line.empty() && (line[0] == 'y' || line[0] == 'Y')) return true;
    if (!line.empty() && (line[0] == 'n' || line[0] == 'N')) return false;
    say("Improper choice. Try again (y or n)>> ");
  }
}

bool Rebuild::discrepancy(const char* quantity, long header_value, long definition_value) {
  if (header_value == definition_value) return false;
  say("\n\nWARNING: %s discrepancy.", quantity);
  say("\nParameter file %s = %ld", quantity, definition_value);
  say("\n        Header %s = %ld", quantity, header_value);
  say("\n\nUse parameter file value? (y or n)>> ");
  return ask_yes_no();
}

Status Rebuild::run() {
  const Result<int> numbered = begin_set_operation(layer_, set_);
  if (!numbered.ok()) {
    d_ = -1;
    return numbered.failure();
  }
  d_ = numbered.value();
  if (int rc = take_buffers()) return fail(rc, d_);
  data_name_ = SetFileName(set_.base_name, ".dat").text;
  index_name_ = SetFileName(set_.base_name, ".idx").text;
  set_.current_data_file_number = static_cast<int16_t>(d_);

  // Held for the whole rebuild: another program must not open the set
  // while it is marked, nor rebuild it at the same time.
  if (Status locked = lock_file_set(layer_, d_, data_name_.c_str()); !locked.ok()) {
    release_buffers();
    set_.current_data_file_number = -1;
    return with_file(locked, d_);
  }
  // Nothing is mended in a file that is not the set's.
  if (Status judged = judge_files(); !judged.ok()) {
    release_buffers();
    set_.current_data_file_number = -1;
    unlock_file_set(layer_, d_);
    return judged.failure();
  }
  const Status rebuilt = rebuild_files();
  release_buffers();
  set_.current_data_file_number = -1;
  if (!rebuilt.ok()) return give_up(rebuilt.failure());
  unlock_file_set(layer_, d_);
  return {};
}

Status Rebuild::judge_files() {
  if (judge_data_file(layer_.env, data_name_.c_str(), set_) == Kinship::kForeign)
    return fail(rbe::kForeignFile, d_);
  if (set_.index_count > 0 &&
      judge_index_file(layer_.env, index_name_.c_str(), set_, layer_.node_size) == Kinship::kForeign)
    return fail(rbe::kForeignFile, d_ + 1);
  return {};
}

int Rebuild::take_buffers() {
  try {
    batch_area_.assign(kBatchAreaSize, 0);
  } catch (const std::bad_alloc&) {
    return rbe::kNoBatchArea;
  }
  try {
    record_.assign(set_.record_length, 0);
  } catch (const std::bad_alloc&) {
    batch_area_ = {};
    return rbe::kNoRecordBuffer;
  }
  return 0;
}

void Rebuild::release_buffers() {
  batch_area_ = {};
  record_ = {};
}

Status Rebuild::rebuild_files() {
  if (Status s = rebuild_data_file(); !s.ok()) return s;
  if (set_.index_count > 0) {
    if (Status registered = register_index(layer_, set_, d_, 0); !registered.ok()) return registered;
    if (Status s = rebuild_index_file(); !s.ok()) return s;
    for (int i = 1; i < set_.index_count; ++i) {
      if (Status registered = register_index(layer_, set_, d_, i); !registered.ok()) return registered;
      if (Status s = reload_additional_index(i); !s.ok()) return s;
    }
  }
  // The data file keeps its update mark until every index is loaded and on
  // disk; closing it now clears the mark.
  if (int rc = close_file(layer_, d_)) return fail(rc, d_);
  return {};
}

Failure Rebuild::give_up(Failure failure) {
  // Nothing is written on the way out: a data file stopped in its walk
  // keeps the update mark and is met as damaged again.
  abandon_file(layer_, d_);
  abandon_file(layer_, d_ + 1);
  // A half-loaded index would open as sound without all its keys; without
  // it the next start finds the index missing and rebuilds again.
  if (index_recreated_) layer_.noted(layer_.env.remove(index_name_.c_str()));
  unlock_file_set(layer_, d_);
  return failure;
}

}  // namespace rebuild_steps

using rebuild_steps::Rebuild;

int RBLIFIL(LayerState& layer, FileSetDef& set) { return RBLIFIL(layer, set, IndexLoad::kBulk); }

int RBLIFIL(LayerState& layer, FileSetDef& set, IndexLoad load, size_t kept_keys_budget) {
  return rebuild_file_set(layer, set, load, kept_keys_budget).code();
}

Status rebuild_file_set(LayerState& layer, FileSetDef& set, IndexLoad load, size_t kept_keys_budget) {
  Rebuild rebuild(layer, set, load, kept_keys_budget);
  return reported_isam(layer, rebuild.run(), OnSuccess::kFileCleared);
}

}  // namespace racelog::records
