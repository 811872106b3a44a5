#include "forms/screen/screen.h"

#include "records/file/console.h"
