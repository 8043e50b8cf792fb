#include "ui/sql_editor/tree_sitter_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmo::ui::sql_editor::tree_sitter_memory {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool all_zero(const void* block, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; i += 4093)
        if (bytes[i] != 0) return false;
    return bytes[size - 1] == 0;
}

void fill(void* block, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
}

bool filled(const void* block, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>(i * 7 + 1)) return false;
    return true;
}

// Zeroed blocks below and above the size that is mapped apart, moved to a smaller and a larger
// size with their bytes, then freed.
TEST(TreeSitterMemory, ZeroedBlocksKeepTheirBytesWhenMovedAndFree) {
    struct Case {
        std::size_t count, size, moved_to;
    };
    const Case cases[] = {
        {16, 8, 64},              // small, grown
        {1, kMiB - 1, kMiB / 2},  // just under the mapped size, shrunk
        {17329, 514, 4096},       // the SQL query's table, shrunk out of its mapping
        {3, kMiB, 5 * kMiB},      // mapped, grown past its huge page
        {1, kMiB, kMiB},          // mapped, moved at its own size
    };
    for (const auto& c : cases) {
        const std::size_t bytes = c.count * c.size;
        void* block = allocate_zeroed(c.count, c.size);
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        EXPECT_TRUE(all_zero(block, bytes)) << bytes;
        fill(block, bytes);
        void* moved = reallocate(block, c.moved_to);
        ASSERT_NE(moved, nullptr) << bytes;
        EXPECT_TRUE(filled(moved, std::min(bytes, c.moved_to))) << bytes;
        release(moved);
    }
}

// More large blocks alive at once than are mapped apart: the rest come from the C library,
// each is zeroed, and each is freed by the side it came from.
TEST(TreeSitterMemory, ManyLargeBlocksAtOnce) {
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i) {
        void* block = allocate_zeroed(2, kMiB);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(all_zero(block, 2 * kMiB)) << i;
        static_cast<unsigned char*>(block)[2 * kMiB - 1] = 1;
        blocks.push_back(block);
    }
    // Freed out of order, and a freed slot serves the next block.
    for (std::size_t i = 0; i < blocks.size(); i += 2) release(blocks[i]);
    void* again = allocate_zeroed(1, 3 * kMiB);
    EXPECT_TRUE(all_zero(again, 3 * kMiB));
    release(again);
    for (std::size_t i = 1; i < blocks.size(); i += 2) release(blocks[i]);
    release(nullptr);
}

}  // namespace
}  // namespace velmo::ui::sql_editor::tree_sitter_memory
