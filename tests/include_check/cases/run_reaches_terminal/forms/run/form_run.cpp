#include "forms/run/form_run.h"

#include "forms/terminal/headless_terminal.h"
