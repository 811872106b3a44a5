#include "forms/screen/screen.h"
#include "forms/terminal/terminfo.h"
