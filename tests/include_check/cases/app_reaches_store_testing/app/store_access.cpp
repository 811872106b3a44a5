#include "app/store_access.h"

#include "records/store/record_store.h"
#include "records/store/testing/store_layer.h"
