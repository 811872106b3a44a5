#include "forms/terminal/ncurses_terminal.h"
#include "forms/screen/display.h"
