#pragma once
// The console the layer talks through (its lines and the rebuild's
// questions), which a program implements over its own screen.

#include "records/base/console.h"
