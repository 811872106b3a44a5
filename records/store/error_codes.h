#pragma once
// The layer's error codes by name, as the program and racelog-db read them
// from a result or from isam_error_code(): the file level's, the index
// level's and the record level's.

#include "records/file/file_errors.h"
#include "records/index/index_errors.h"
#include "records/record/record_errors.h"
