#include "records/check/file_set_check.h"
