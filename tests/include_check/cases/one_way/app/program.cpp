#include "app/worksheet.h"
#include "forms/screen/screen.h"
#include "records/store/record_store.h"
