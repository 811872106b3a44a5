#include "records/base/console.h"

#include <cstdio>
