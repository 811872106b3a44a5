#include "forms/run/form_services.h"
