#include "forms/screen/screen.h"
#include "forms/field/picture.h"
