#include "records/file/file_open.h"

#include <vector>

#include "records/base/console.h"
