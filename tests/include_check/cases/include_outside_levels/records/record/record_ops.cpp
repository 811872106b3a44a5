#include "records/layer_state.h"
