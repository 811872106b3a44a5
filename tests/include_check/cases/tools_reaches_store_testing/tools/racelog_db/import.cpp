#include "tools/racelog_db/set_access.h"
#include "records/store/testing/store_layer.h"
