#include "records/file/file_errors.h"
