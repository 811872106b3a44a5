#include "records/store/file_set_check.h"
#include "tools/racelog_db/commands.h"
#include "forms/screen/cp437.h"
