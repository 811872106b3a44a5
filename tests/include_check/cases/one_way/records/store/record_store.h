#include <memory>
#include <string>
