#pragma once
#include "forms/run/form_run.h"
