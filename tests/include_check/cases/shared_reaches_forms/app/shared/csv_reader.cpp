#include "app/shared/csv_reader.h"

#include "forms/run/form_services.h"
