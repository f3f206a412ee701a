#include "../library_search.hpp"

#include <windows.h>

namespace pal {

void restrict_library_search() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace pal
