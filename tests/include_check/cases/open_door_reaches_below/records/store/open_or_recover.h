#include "records/record/file_set_def.h"
#include "records/store/record_store.h"
