#pragma once
// The definition of a file set (its data file, record length and indexes),
// as a program hands it to the store.

#include "records/record/file_set_def.h"
