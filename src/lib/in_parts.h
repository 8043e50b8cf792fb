#pragma once

#include <cstddef>
#include <exception>
#include <mutex>

#include "lib/part_pool.h"

namespace velmo::lib {

// Runs `part(p)` for each p in [0, parts): on the calling thread and on the process's kept
// threads, and on the caller alone where no thread can be had. Returns once every part has
// ended; the first part to throw has its failure raised here then, so no part outlives what it
// reads.
template <typename Part>
void run_in_parts(std::size_t parts, const Part& part) {
    if (parts == 0) return;
    if (parts == 1) return part(0);
    struct Context {
        const Part& part;
        std::mutex mutex;
        std::exception_ptr failed;
    } context{part, {}, {}};
    run_parts_on_pool(
        parts,
        [](const void* held, std::size_t p) {
            auto& context = *static_cast<Context*>(const_cast<void*>(held));
            try {
                context.part(p);
            } catch (...) {
                std::lock_guard lock(context.mutex);
                if (!context.failed) context.failed = std::current_exception();
            }
        },
        &context);
    if (context.failed) std::rethrow_exception(context.failed);
}

}  // namespace velmo::lib
