#include "app/worksheet.h"
#include "records/store/store_internals.h"
