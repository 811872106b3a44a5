#pragma once
#include "records/file/file_env.h"
#include "records/index/node_cache.h"
