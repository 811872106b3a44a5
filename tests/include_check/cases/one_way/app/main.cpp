#include "app/worksheet.h"
#include "forms/terminal/ncurses_terminal.h"
#include "records/store/record_store.h"
