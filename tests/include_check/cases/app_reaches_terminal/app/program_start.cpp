#include "forms/terminal/ncurses_terminal.h"
