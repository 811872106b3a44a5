#include <memory>

#include "records/store/console.h"
#include "records/record/layer_state.h"
