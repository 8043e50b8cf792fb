#pragma once

// Threads kept for the whole process to run the parts of a piece of work on. A thread started for
// a part and ended after it costs more than its start: an allocator that keeps memory per thread
// (the engine's does) gives it back to the system at the thread's end, and every other thread then
// faults its pages in again.

#include <cstddef>

namespace velmo::lib {

// Runs `call(context, p)` for each p in [0, parts), on the calling thread and on the kept threads
// that are free, and returns once every part has ended. The caller takes parts itself until none
// is left, so a part may run parts of its own, and where no thread can be had the caller runs
// them all.
void run_parts_on_pool(std::size_t parts, void (*call)(const void* context, std::size_t part),
                       const void* context);

}  // namespace velmo::lib
