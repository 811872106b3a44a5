#include "app/store_access.h"
#include "records/store/error_codes.h"
#include "records/store/record_store.h"
