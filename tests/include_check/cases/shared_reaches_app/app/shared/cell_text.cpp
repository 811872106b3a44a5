#include "app/shared/cell_text.h"

#include "app/worksheet.h"
