#include "main/relocation_records.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Pages of the loader's records in this test program too: each entry of a table of a shared
// library's function is one record.
template <std::size_t... I>
constexpr std::array<long (*)(int), sizeof...(I)> table_of(std::index_sequence<I...>) {
    return {((void)I, &::sysconf)...};
}
[[gnu::used]] const std::array<long (*)(int), 1024> kTable =
    table_of(std::make_index_sequence<1024>{});

struct Records {
    std::uintptr_t first = 0;  // whole pages of .rela.dyn in this process, as the file places it
    std::uintptr_t last = 0;
};

// This test program's own records, found from its file's section headers.
Records own_records() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    const auto& header = *reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header.e_shoff);
    const char* names = bytes.data() + sections[header.e_shstrndx].sh_offset;
    ElfW(Addr) base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            *static_cast<ElfW(Addr)*>(data) = info->dlpi_addr;
            return 1;
        },
        &base);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (int i = 0; i < header.e_shnum; ++i) {
        if (std::string(names + sections[i].sh_name) != ".rela.dyn") continue;
        const std::uintptr_t start = base + sections[i].sh_addr;
        return {(start + page - 1) & ~(page - 1), (start + sections[i].sh_size) & ~(page - 1)};
    }
    return {};
}

// How many of the pages are mapped in this process (the present bit of /proc/self/pagemap).
std::size_t present_pages(const Records& records) {
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::size_t present = 0;
    for (std::uintptr_t at = records.first; at < records.last; at += page) {
        std::uint64_t entry = 0;
        if (::pread(pagemap, &entry, sizeof entry, static_cast<off_t>(at / page * sizeof entry)) ==
                static_cast<ssize_t>(sizeof entry) &&
            (entry >> 63) != 0)
            ++present;
    }
    ::close(pagemap);
    return present;
}

TEST(RelocationRecords, TheLoadersRecordsLeaveTheResidentMemoryAndComeBackAsTheyWere) {
    const Records records = own_records();
    ASSERT_LT(records.first, records.last) << "this test program has no whole page of records";
    const auto* begin = reinterpret_cast<const unsigned char*>(records.first);
    const std::size_t size = records.last - records.first;
    // Read, so resident as the loader leaves them.
    const std::vector<unsigned char> before(begin, begin + size);
    ASSERT_EQ(present_pages(records), size / ::sysconf(_SC_PAGESIZE));

    EXPECT_EQ(velmo::main::drop_relocation_records(), size);
    EXPECT_EQ(present_pages(records), 0u);
    // What the records filled in stays: the table still calls its function.
    EXPECT_EQ(kTable[0](_SC_PAGESIZE), ::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(kTable[1023](_SC_PAGESIZE), ::sysconf(_SC_PAGESIZE));
    // Read again, they come back from the file as they were.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), begin));
}

}  // namespace
