#include "forms/field/picture.h"
#include "forms/screen/screen.h"
