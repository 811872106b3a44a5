#include "records/base/console.h"
#include "records/file/file_level_state.h"
