#include "forms/run/form_services.h"
#include "forms/terminal/ncurses_terminal.h"
