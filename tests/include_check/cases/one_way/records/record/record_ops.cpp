#include "records/file/data_file.h"
#include "records/index/index_insert.h"
