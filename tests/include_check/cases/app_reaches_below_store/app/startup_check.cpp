#include "app/worksheet.h"
#include "records/file/file_errors.h"
