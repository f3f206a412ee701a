#include "../heap_arenas.hpp"

#include <malloc.h>

namespace pal {
namespace {

// Enough that the event loops and pools rarely wait on one another's
// allocations, whose small sizes mostly come from each thread's own cache.
constexpr int most_arenas = 4;

}  // namespace

void limit_heap_arenas() { (void)mallopt(M_ARENA_MAX, most_arenas); }

}  // namespace pal
