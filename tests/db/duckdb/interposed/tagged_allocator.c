// An allocator preloaded in place of the C library's, as a user's LD_PRELOAD of another malloc
// is: every block carries a tag, and freeing a block it did not hand out aborts, which is what
// such allocators do when a library's calls bypass them.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The C library's own allocator under its exported names, for the blocks themselves.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern void* __libc_memalign(size_t alignment, size_t size);
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern void __libc_free(void* block);

enum { kTag = 0x7461676765646d61 };

struct head {
    void* base;
    size_t size;
    uint64_t tag;
    uint64_t unused;
};

static void* place(size_t alignment, size_t size) {
    if (alignment < sizeof(struct head)) alignment = sizeof(struct head);
    const size_t room = (sizeof(struct head) + alignment - 1) / alignment * alignment;
    if (size > SIZE_MAX - room) return NULL;
    char* base = __libc_memalign(alignment, room + size);
    if (!base) return NULL;
    struct head* head = (struct head*)(base + room) - 1;
    head->base = base;
    head->size = size;
    head->tag = kTag;
    return base + room;
}

static struct head* head_of(void* block) {
    struct head* head = (struct head*)block - 1;
    if (head->tag != kTag) abort();
    return head;
}

__attribute__((visibility("default"))) void* malloc(size_t size) {
    return place(16, size);
}

__attribute__((visibility("default"))) void free(void* block) {
    if (!block) return;
    struct head* head = head_of(block);
    head->tag = 0;
    __libc_free(head->base);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return NULL;
    }
    void* block = malloc(total);
    if (block) memset(block, 0, total);
    return block;
}

__attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
    if (!block) return malloc(size);
    const size_t old = head_of(block)->size;
    void* moved = malloc(size);
    if (!moved) return NULL;
    memcpy(moved, block, old < size ? old : size);
    free(block);
    return moved;
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
    return place(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
    return place(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment,
                                                          size_t size) {
    void* block = place(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}

__attribute__((visibility("default"))) void* valloc(size_t size) {
    return place(4096, size);
}

__attribute__((visibility("default"))) void* pvalloc(size_t size) {
    return place(4096, (size + 4095) & ~(size_t)4095);
}

__attribute__((visibility("default"))) size_t malloc_usable_size(void* block) {
    return block ? head_of(block)->size : 0;
}
