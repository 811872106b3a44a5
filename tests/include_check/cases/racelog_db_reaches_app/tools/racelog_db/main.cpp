#include "app/shared/version.h"
#include "app/command_line.h"
