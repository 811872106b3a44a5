#include "forms/form_services.h"
