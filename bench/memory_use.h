#pragma once

// What a benchmark holds in memory. Result blocks are pages mapped of their own, beside the C
// library's heap, so a result's size is read from the process's resident memory.

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace velmo::bench {

inline long long resident_bytes() {
    malloc_trim(0);
    long long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Bytes the C library's heap hands out just now (mapped chunks included).
inline long long heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

}  // namespace velmo::bench
