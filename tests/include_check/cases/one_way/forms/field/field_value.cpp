#include "forms/field/picture.h"
