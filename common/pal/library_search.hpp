#pragma once
// Where the process looks for the libraries it loads by name.

namespace pal {

// Limits that search to the system folder, so that a library planted beside
// the program, in the working folder or on PATH is never loaded; a library
// loaded by full path finds its own dependencies only there too. Called
// first thing by each program. Linux loads no libraries by name at run time:
// nothing to do there.
void restrict_library_search();

}  // namespace pal
