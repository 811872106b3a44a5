#include "forms/run/form_services.h"
#include "forms/run/form_run.h"
