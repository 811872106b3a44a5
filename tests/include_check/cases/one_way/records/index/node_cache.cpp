#include "records/index/node_cache.h"

#include "records/file/data_file.h"
