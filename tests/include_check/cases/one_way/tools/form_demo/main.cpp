#include "forms/run/form.h"
#include "forms/terminal/ncurses_terminal.h"
