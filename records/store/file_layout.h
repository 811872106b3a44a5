#pragma once
// The headers of the files as they lie on disk and their byte order, for a
// tool that shows them (racelog-db dump).

#include "records/base/endian.h"
#include "records/file/file_header.h"
