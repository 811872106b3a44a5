#include "records/file/data_file.h"
#include "records/index/node_cache.h"
