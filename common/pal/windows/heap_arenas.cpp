#include "../heap_arenas.hpp"

namespace pal {

void limit_heap_arenas() {}

}  // namespace pal
