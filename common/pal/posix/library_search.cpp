#include "../library_search.hpp"

namespace pal {

void restrict_library_search() {}

}  // namespace pal
