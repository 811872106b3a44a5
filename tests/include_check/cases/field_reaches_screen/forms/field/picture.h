#pragma once
#include "forms/screen/cp437.h"
