#include "forms/screen.h"
#include "records/file/console.h"
