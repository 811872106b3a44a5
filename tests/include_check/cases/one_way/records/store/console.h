#include "records/store/console.h"
#include "records/base/console.h"
