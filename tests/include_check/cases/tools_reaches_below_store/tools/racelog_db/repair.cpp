#include "records/store/file_set_check.h"
