#include "forms/field/field_value.h"

#include "forms/run/form.h"
