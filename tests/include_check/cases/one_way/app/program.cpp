#include "app/worksheet.h"
#include "forms/run/form_services.h"
#include "records/store/record_store.h"
