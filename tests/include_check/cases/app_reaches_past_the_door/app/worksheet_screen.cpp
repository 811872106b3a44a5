#include "app/worksheet_screen.h"

#include "forms/field/field.h"
#include "forms/run/form_services.h"
