#include "records/check/file_set_check.h"
#include "tools/racelog_db/commands.h"
