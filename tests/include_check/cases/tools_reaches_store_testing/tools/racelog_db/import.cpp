#include "records/store/testing/store_layer.h"
#include "tools/racelog_db/set_access.h"
