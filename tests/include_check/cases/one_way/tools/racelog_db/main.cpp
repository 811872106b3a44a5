#include "app/shared/cell_text.h"
#include "records/store/file_set_check.h"
#include "tools/racelog_db/commands.h"
