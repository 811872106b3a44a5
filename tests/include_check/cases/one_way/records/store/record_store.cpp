#include "records/store/record_store.h"

#include "records/rebuild/rebuild.h"
#include "records/record/layer_state.h"
