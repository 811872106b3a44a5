#include "records/record/file_set_def.h"
