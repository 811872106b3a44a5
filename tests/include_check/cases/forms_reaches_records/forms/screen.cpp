#include "forms/screen/screen.h"
#include "records/base/console.h"
