#pragma once

// Zeroed pages mapped for a result's own memory: large mappings on huge-page boundaries, and
// slabs of huge pages cut into pieces for what many small pieces of one result hold.

#include <cstddef>
#include <mutex>
#include <vector>

namespace velmo::db::driver {

// Mappings of at least this many bytes start on its boundary and ask for huge pages: a result of
// 100 MB then faults in, and is handed back, in some fifty pages rather than thirty thousand.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// `bytes` of zeroed pages, on a huge-page boundary when there are enough of them; given back
// with munmap.
void* map_pages(std::size_t bytes);

// Slabs of huge pages shared by the pieces of one result, cut in turn, so a slab is not left
// part-used; they live until the last holder lets go. Pieces may be taken on several threads.
class SlabSource {
  public:
    SlabSource() = default;
    SlabSource(const SlabSource&) = delete;
    SlabSource& operator=(const SlabSource&) = delete;
    ~SlabSource();

    // `bytes` of the current slab, or of a new one when they do not fit; more than a slab holds
    // get a mapping of their own.
    char* take(std::size_t bytes);

  private:
    struct Mapping {
        char* at;
        std::size_t bytes;
    };

    std::mutex mutex_;
    std::vector<char*> slabs_;
    std::vector<Mapping> large_;
    char* at_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace velmo::db::driver
