#include "tools/racelog_db/commands.h"
#include "records/check/file_set_check.h"
