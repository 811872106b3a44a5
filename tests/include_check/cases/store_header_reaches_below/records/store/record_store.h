#include <memory>

#include "records/record/layer_state.h"
#include "records/store/console.h"
