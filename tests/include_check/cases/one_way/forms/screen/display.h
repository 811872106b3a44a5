#pragma once
#include "forms/screen/terminal.h"
