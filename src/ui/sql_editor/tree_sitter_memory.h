#pragma once

#include <cstddef>

// The memory tree-sitter allocates through. Compiling a highlight query asks for one zeroed table
// of a row per parse state of the grammar (8.9 MB for SQL) and touches nearly all of it: in
// 4 KiB pages that is two faults a page (a read maps the zero page, the write copies it), which
// is most of the compile's time while the tab's widgets are built beside it. Blocks that large
// come from pages the kernel may back with huge ones; every other block is the C library's.

namespace velmo::ui::sql_editor {

// Sets tree-sitter's allocator, once. Called before anything of tree-sitter's is made; a block of
// the C library's is freed by it as the C library's.
void use_tree_sitter_memory();

namespace tree_sitter_memory {

// The allocator's parts, as tree-sitter calls them.
void* allocate(std::size_t size);
void* allocate_zeroed(std::size_t count, std::size_t size);
void* reallocate(void* block, std::size_t size);
void release(void* block);

}  // namespace tree_sitter_memory

}  // namespace velmo::ui::sql_editor
