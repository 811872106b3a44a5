#include "app/shared/cell_text.h"
#include "forms/screen/cp437.h"
