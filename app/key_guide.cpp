/*
 * Picks the key guide, with or without the alternative keys, from VTE_VERSION and the terminal's
 * answer.
 */
#include "app/key_guide.h"

#include <cstdlib>
#include <string_view>

namespace racelog::app {

// Trailing blanks count: both guides must stay 79 characters long.
static_assert(std::string_view(kKeyGuide).size() == 79);
static_assert(std::string_view(kKeyGuideWithAlternatives).size() == 79);

bool terminal_may_take_function_keys(const char* vte_version, bool answered_as_vte) {
  return answered_as_vte || (vte_version != nullptr && *vte_version != '\0');
}

const char* key_guide_for_environment(bool answered_as_vte) {
  return terminal_may_take_function_keys(std::getenv("VTE_VERSION"), answered_as_vte)
             ? kKeyGuideWithAlternatives
             : kKeyGuide;
}

}  // namespace racelog::app
