#include "ui/sql_editor/tree_sitter_memory.h"

#include <sys/mman.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velmo::ui::sql_editor {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size up a block is mapped apart; tree-sitter's other blocks are far smaller.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kMappedUpTo = SIZE_MAX / 4;

struct Mapping {
    void* block = nullptr;  // what tree-sitter holds: the first huge page boundary of the mapping
    void* start = nullptr;
    std::size_t length = 0;
    std::size_t size = 0;  // the bytes asked for
};

// One compile holds one such block; the few slots cover compiles side by side, and a block that
// finds every slot taken comes from the C library.
std::mutex mappings_lock;
std::array<Mapping, 8> mappings;
std::atomic<int> mapped_count{0};

// As tree-sitter's own allocator ends when memory runs out.
[[noreturn]] void out_of_memory(const char* what, std::size_t size) {
    std::fprintf(stderr, "tree-sitter failed to %s %zu bytes", what, size);
    std::exit(1);
}

// A zeroed block of `size` bytes on pages that may be huge; null when none is mapped.
void* map_block(std::size_t size) {
    std::lock_guard guard(mappings_lock);
    auto* slot = std::find_if(mappings.begin(), mappings.end(),
                              [](const Mapping& m) { return m.block == nullptr; });
    if (slot == mappings.end()) return nullptr;
    // Room for the block from the first huge page boundary on; the rest is never touched.
    const std::size_t length = (size + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    const std::size_t skip =
        (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
    void* block = static_cast<char*>(start) + skip;
    // Advice only: where the kernel keeps to small pages the block works the same.
    madvise(block, length - skip, MADV_HUGEPAGE);
    *slot = {block, start, length, size};
    mapped_count.fetch_add(1, std::memory_order_release);
    return block;
}

// The mapping of `block`, taken out of the slots; false for a block of the C library's.
bool take_mapping(void* block, Mapping& out) {
    if (block == nullptr || mapped_count.load(std::memory_order_acquire) == 0) return false;
    std::lock_guard guard(mappings_lock);
    for (auto& mapping : mappings) {
        if (mapping.block != block) continue;
        out = mapping;
        mapping = {};
        mapped_count.fetch_sub(1, std::memory_order_release);
        return true;
    }
    return false;
}

}  // namespace

namespace tree_sitter_memory {

void* allocate(std::size_t size) {
    void* block = std::malloc(size);
    if (size > 0 && block == nullptr) out_of_memory("allocate", size);
    return block;
}

void* allocate_zeroed(std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) out_of_memory("allocate", SIZE_MAX);
    // Fresh anonymous pages read as zeros.
    if (bytes >= kMappedFrom && bytes <= kMappedUpTo) {
        if (void* block = map_block(bytes)) return block;
    }
    void* block = std::calloc(count, size);
    if (bytes > 0 && block == nullptr) out_of_memory("allocate", bytes);
    return block;
}

void* reallocate(void* block, std::size_t size) {
    Mapping mapping;
    if (!take_mapping(block, mapping)) {
        void* moved = std::realloc(block, size);
        if (size > 0 && moved == nullptr) out_of_memory("reallocate", size);
        return moved;
    }
    void* moved = allocate(size);
    std::memcpy(moved, block, std::min(size, mapping.size));
    munmap(mapping.start, mapping.length);
    return moved;
}

void release(void* block) {
    Mapping mapping;
    if (take_mapping(block, mapping)) {
        munmap(mapping.start, mapping.length);
        return;
    }
    std::free(block);
}

}  // namespace tree_sitter_memory

void use_tree_sitter_memory() {
    static const bool set = [] {
        ts_set_allocator(tree_sitter_memory::allocate, tree_sitter_memory::allocate_zeroed,
                         tree_sitter_memory::reallocate, tree_sitter_memory::release);
        return true;
    }();
    (void)set;
}

}  // namespace velmo::ui::sql_editor
