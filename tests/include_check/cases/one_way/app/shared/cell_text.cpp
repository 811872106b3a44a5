#include "app/shared/cell_text.h"

#include "app/shared/weights_record.h"
#include "forms/field/number_value.h"
#include "forms/screen/cp437.h"
#include "records/store/file_set.h"
