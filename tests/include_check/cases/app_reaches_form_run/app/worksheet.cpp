#include "forms/run/form_run.h"
#include "forms/run/form_services.h"
