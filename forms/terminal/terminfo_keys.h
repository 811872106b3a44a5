#pragma once
// The key sequences of the terminal description, beside the decoder's
// built-in ones.

#include "forms/terminal/key_decoder.h"

namespace racelog::forms {

// Adds every key capability the loaded terminal description has to `decoder`.
void add_terminfo_keys(KeyDecoder& decoder);

}  // namespace racelog::forms
