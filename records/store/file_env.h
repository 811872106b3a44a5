#pragma once
// The file seam the store works over, and its POSIX implementation that a
// program hands to the store.

#include "records/file/file_env.h"
#include "records/file/posix_file_env.h"
