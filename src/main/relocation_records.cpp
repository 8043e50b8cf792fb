#include "main/relocation_records.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <span>

namespace velmo::main {
namespace {

struct Program {
    ElfW(Addr) base = 0;
    std::span<const ElfW(Phdr)> segments;
};

Program this_program() {
    Program program;
    // The loader lists the program itself first.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* found = static_cast<Program*>(data);
            found->base = info->dlpi_addr;
            found->segments = {info->dlpi_phdr, info->dlpi_phnum};
            return 1;
        },
        &program);
    return program;
}

}  // namespace

std::size_t drop_relocation_records() {
    const Program program = this_program();
    // The program's addresses are reached from its dynamic table, which the linker names.
    std::uintptr_t records = 0;
    std::size_t size = 0;
    for (const ElfW(Dyn)* entry = _DYNAMIC; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_RELA) records = entry->d_un.d_ptr;
        if (entry->d_tag == DT_RELASZ) size = entry->d_un.d_val;
    }
    if (records == 0 || size == 0) return 0;
    // Some loaders leave the table's addresses as the file has them, others move them by the base.
    if (records < program.base) records += program.base;
    // Only clean pages of a read-only segment: dropping them loses nothing.
    const bool read_only = [&] {
        for (const auto& segment : program.segments) {
            const std::uintptr_t start = program.base + segment.p_vaddr;
            if (segment.p_type == PT_LOAD && segment.p_flags == PF_R && start <= records &&
                records + size <= start + segment.p_filesz)
                return true;
        }
        return false;
    }();
    if (!read_only) return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (records + page - 1) & ~(page - 1);
    const std::uintptr_t last = (records + size) & ~(page - 1);
    if (last <= first) return 0;
    // An address the loader gave, not one derived from an object of ours.
    void* const from = reinterpret_cast<void*>(first);  // NOLINT(performance-no-int-to-ptr)
    if (::madvise(from, last - first, MADV_DONTNEED) != 0) return 0;
    return last - first;
}

}  // namespace velmo::main
