#include "records/file/file_open.h"
#include <vector>
