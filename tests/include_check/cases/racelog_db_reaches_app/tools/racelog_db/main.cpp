#include "app/command_line.h"
#include "app/shared/version.h"
