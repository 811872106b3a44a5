#include "records/store/record_store.h"
#include "records/record/file_set_def.h"
