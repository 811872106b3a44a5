#include "records/record/layer_state.h"
#include "records/store/record_store.h"
