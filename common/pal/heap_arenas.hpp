#pragma once
// How many heaps the C runtime's allocator spreads a process's threads over.

namespace pal {

// Keeps the allocator to a few arenas however many threads allocate. On
// Linux each thread that allocates may get an arena of its own, and memory
// freed in one is never handed to another: a service whose pools run dozens
// of threads, each doing a little work now and then, grows by an arena's
// pages for every thread that takes a turn. Called before the threads start.
// Windows' process heap is one heap: nothing to do there.
void limit_heap_arenas();

}  // namespace pal
