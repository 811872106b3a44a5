#include "records/base/console.h"
#include "records/store/console.h"
