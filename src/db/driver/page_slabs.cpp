/*
 * Maps zeroed pages and shares them out in pieces. map_pages throws std::bad_alloc when the kernel
 * refuses a mapping; SlabSource::take cuts from the current slab or gives a large request its own
 * mapping. A mutex guards the bookkeeping in take, while the destructor unmaps everything at once,
 * so no piece may be used after its source is gone.
 */
#include "db/driver/page_slabs.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace velmo::db::driver {

void* map_pages(std::size_t bytes) {
    if (bytes < kHugePageBytes) {
        void* mapped =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        return mapped;
    }
    // Mapped with room to spare, the spare cut off before and after the aligned range.
    const std::size_t span = bytes + kHugePageBytes;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Rounds up to the next boundary: mapped at 5 MiB, the range starts at 6 MiB and `lead` is 1
    // MiB. For 4 MiB of `bytes`, the 6 MiB span then loses 1 MiB at each end.
    const std::size_t lead = ((start + kHugePageBytes - 1) & ~(kHugePageBytes - 1)) - start;
    if (lead > 0) munmap(mapped, lead);
    char* const at = static_cast<char*>(mapped) + lead;
    if (span > lead + bytes) munmap(at + bytes, span - lead - bytes);
    (void)madvise(at, bytes, MADV_HUGEPAGE);  // a hint: without it the pages are small
    return at;
}

SlabSource::~SlabSource() {
    for (char* slab : slabs_) munmap(slab, kHugePageBytes);
    for (const Mapping& mapping : large_) munmap(mapping.at, mapping.bytes);
}

char* SlabSource::take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bytes > kHugePageBytes) {
        // Room is reserved before mapping, so push_back cannot throw and leave new pages that
        // nothing would unmap.
        large_.reserve(large_.size() + 1);
        large_.push_back({static_cast<char*>(map_pages(bytes)), bytes});
        return large_.back().at;
    }
    if (bytes > left_) {
        slabs_.reserve(slabs_.size() + 1);
        slabs_.push_back(static_cast<char*>(map_pages(kHugePageBytes)));
        at_ = slabs_.back();
        left_ = kHugePageBytes;
    }
    char* piece = at_;
    at_ += bytes;
    left_ -= bytes;
    return piece;
}

}  // namespace velmo::db::driver
