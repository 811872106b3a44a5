#include "forms/screen/display.h"
#include "forms/terminal/ncurses_terminal.h"
