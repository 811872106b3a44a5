#include "app/worksheet.h"
