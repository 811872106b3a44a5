#include "forms/field/field.h"
#include "forms/run/key_table.h"
#include "forms/screen/display.h"
