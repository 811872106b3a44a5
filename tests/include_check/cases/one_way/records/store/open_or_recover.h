#include "records/store/record_store.h"
