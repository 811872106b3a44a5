#pragma once
// The checker of a set on disk (racelog-db verify and repair), and the
// positioned reads of a file it walks.

#include "records/check/file_image.h"
#include "records/check/file_set_check.h"
