#include "app/worksheet.h"
#include "forms/screen.h"
#include "records/record/record_store.h"
