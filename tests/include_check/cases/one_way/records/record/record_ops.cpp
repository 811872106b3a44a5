#include "records/index/index_insert.h"
#include "records/file/data_file.h"
