/*
 * Turns calls on the store into calls of the record layer's free functions over one LayerState,
 * which the store owns and every call shares. Each operation's answer, a plain code or a Status,
 * passes through a result_of overload that adds the file number and the system's reason. The error
 * accessors read that same state directly, so the next call may change what they give.
 */
#include "records/store/record_store.h"

#include "records/base/console.h"
#include "records/file/file_env.h"
#include "records/rebuild/rebuild.h"
#include "records/record/file_set_def.h"
#include "records/record/file_set_open.h"
#include "records/record/layer_state.h"
#include "records/record/record_layer.h"
#include "records/record/record_ops.h"

namespace racelog::records {

RecordStore::RecordStore(FileEnv& env, Console& console)
    : layer_(std::make_unique<LayerState>(env, console)) {}

// The namespace qualifier is needed: unqualified, the name would find the member, which takes no
// argument. No result gets out of a destructor, so a caller that must know whether closing failed
// calls the member first.
RecordStore::~RecordStore() { records::close_all_files(*layer_); }

StoreResult RecordStore::result_of(int code) const {
  StoreResult result;
  result.code = code;
  result.file = layer_->records.isam_error_file;
  // The layer's system_error can outlast the call that set it, so a success leaves the reason
  // empty.
  if (code != 0) result.reason = system_reason(layer_->system_error);
  return result;
}

StoreResult RecordStore::result_of(const Status& status) const {
  // A success takes its file number from the layer; a failure below takes it from the Status.
  if (status.ok()) return result_of(0);
  StoreResult result;
  result.code = status.code();
  result.file = static_cast<int16_t>(status.file());
  // The failure's own reason; a step that does not carry one yet leaves
  // the layer's note of the last answer that gave one.
  const int error = status.system_error() != 0 ? status.system_error() : layer_->system_error;
  result.reason = system_reason(error);
  return result;
}

StoreResult RecordStore::INTISAM(int buffers, int files, int node_sectors) {
  return result_of(init_records(*layer_, buffers, files, node_sectors));
}
StoreResult RecordStore::OPNIFIL(FileSetDef& set) { return result_of(open_file_set(*layer_, set)); }
StoreResult RecordStore::CREIFIL(FileSetDef& set) { return result_of(create_file_set(*layer_, set)); }
StoreResult RecordStore::close_all_files() { return result_of(close_records(*layer_)); }
// Qualified for the same reason as in the destructor.
StoreResult RecordStore::close_file_set(FileSetDef& set) {
  return result_of(records::close_file_set(*layer_, set));
}
StoreResult RecordStore::FRSREC(int file_number, void* buffer) {
  return result_of(first_record_of(*layer_, file_number, buffer));
}
StoreResult RecordStore::ADDREC(int data_file, void* buffer) {
  return result_of(store_record(*layer_, data_file, buffer));
}
StoreResult RecordStore::RWTREC(int data_file, const void* buffer) {
  return result_of(rewrite_set_record(*layer_, data_file, buffer));
}
StoreResult RecordStore::RBLIFIL(FileSetDef& set) { return result_of(rebuild_file_set(*layer_, set)); }

// Only sets the flag; no lock is taken here.
void RecordStore::hold_set_locks() { layer_->records.hold_locks = true; }

// Lets open_or_recover tell two cases of kCannotOpen apart: no data file means create, otherwise
// rebuild.
bool RecordStore::data_file_exists(const FileSetDef& set) {
  return layer_->env.exists(SetFileName(set.base_name, ".dat").text);
}

// Replaces any earlier hook.
void RecordStore::set_before_fatal_exit(std::function<void()> hook) {
  layer_->before_fatal_exit = std::move(hook);
}

int16_t RecordStore::isam_error_code() const { return layer_->records.isam_error_code; }
int16_t RecordStore::isam_error_file() const { return layer_->records.isam_error_file; }
// Unlike a result's reason, this ignores whether the last call succeeded.
std::string RecordStore::last_system_failure() const { return system_reason(layer_->system_error); }

}  // namespace racelog::records
