#pragma once
// The checker of a set on disk (racelog-db verify and repair), the
// positioned reads of a file it walks, and the headers of the files as they
// lie on disk with their byte order (racelog-db dump shows them).

#include "records/base/endian.h"
#include "records/check/file_image.h"
#include "records/check/file_set_check.h"
#include "records/file/file_header.h"
