/*
 * Passes each call to the function of the same name in the records namespace, together with the
 * one layer_ this object owns, so all calls work on the same state and their status codes come
 * back unchanged.
 */
#include "records/store/record_store.h"

#include "records/file/file_env.h"
#include "records/rebuild/rebuild.h"
#include "records/record/file_set_open.h"
#include "records/record/record_layer.h"
#include "records/record/record_ops.h"

namespace racelog::records {

// The records:: prefix matters: the bare name would find the member function, which takes no
// layer. The status code is dropped here, so a caller that needs it calls close_all_files first.
RecordStore::~RecordStore() { records::close_all_files(layer_); }

int RecordStore::INTISAM(int buffers, int files, int node_sectors) {
  return records::INTISAM(layer_, buffers, files, node_sectors);
}
int RecordStore::OPNIFIL(FileSetDef& set) { return records::OPNIFIL(layer_, set); }
int RecordStore::CREIFIL(FileSetDef& set) { return records::CREIFIL(layer_, set); }
int RecordStore::close_all_files() { return records::close_all_files(layer_); }
int RecordStore::close_file_set(FileSetDef& set) { return records::close_file_set(layer_, set); }
int RecordStore::FRSREC(int file_number, void* buffer) {
  return records::FRSREC(layer_, file_number, buffer);
}
int RecordStore::ADDREC(int data_file, void* buffer) {
  return records::ADDREC(layer_, data_file, buffer);
}
int RecordStore::RWTREC(int data_file, const void* buffer) {
  return records::RWTREC(layer_, data_file, buffer);
}
int RecordStore::RBLIFIL(FileSetDef& set) { return records::RBLIFIL(layer_, set); }

bool RecordStore::data_file_exists(const FileSetDef& set) {
  // The temporary SetFileName lives until the call ends, so its text stays valid.
  return layer_.env.exists(SetFileName(set.base_name, ".dat").text);
}

void RecordStore::set_before_fatal_exit(std::function<void()> hook) {
  layer_.before_fatal_exit = std::move(hook);
}

}  // namespace racelog::records
