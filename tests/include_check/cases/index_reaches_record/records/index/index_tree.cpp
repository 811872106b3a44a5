#include "records/index/index_tree.h"

#include "records/record/layer_state.h"
