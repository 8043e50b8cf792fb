#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The built program's headers, read from its file.
struct ElfImage {
    std::vector<char> bytes;

    const Elf64_Ehdr& header() const { return *reinterpret_cast<const Elf64_Ehdr*>(bytes.data()); }
    const Elf64_Shdr* sections() const {
        return reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header().e_shoff);
    }
    const Elf64_Phdr* segments() const {
        return reinterpret_cast<const Elf64_Phdr*>(bytes.data() + header().e_phoff);
    }
    std::string section_name(const Elf64_Shdr& section) const {
        return bytes.data() + sections()[header().e_shstrndx].sh_offset + section.sh_name;
    }
    const Elf64_Shdr* section(const std::string& name) const {
        for (int i = 0; i < header().e_shnum; ++i)
            if (section_name(sections()[i]) == name) return &sections()[i];
        return nullptr;
    }
};

ElfImage read_program() {
    std::ifstream in(VELMO_EXECUTABLE, std::ios::binary);
    ElfImage image{{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    return image;
}

bool is_64_bit_elf(const ElfImage& image) {
    return image.bytes.size() >= sizeof(Elf64_Ehdr) &&
           std::memcmp(image.bytes.data(), ELFMAG, SELFMAG) == 0 &&
           image.header().e_ident[EI_CLASS] == ELFCLASS64;
}

// The read-only data a start reads is gathered in a section of its own: it must stay out of the
// code's segment (an executable mapping of data) and out of the written one (pages copied per
// process), and must not make the loader patch code.
TEST(ExecutableLayout, GatheredStartupDataStaysInAReadOnlySegment) {
    const ElfImage image = read_program();
    ASSERT_TRUE(is_64_bit_elf(image)) << VELMO_EXECUTABLE;
    const Elf64_Shdr* gathered = image.section(".rodata.startup_order");
    ASSERT_NE(gathered, nullptr) << "the link did not gather the data a start reads";
    EXPECT_EQ(gathered->sh_flags & (SHF_EXECINSTR | SHF_WRITE), 0u);
    const Elf64_Phdr* holder = nullptr;
    for (int i = 0; i < image.header().e_phnum; ++i) {
        const Elf64_Phdr& segment = image.segments()[i];
        if (segment.p_type == PT_LOAD && segment.p_vaddr <= gathered->sh_addr &&
            gathered->sh_addr + gathered->sh_size <= segment.p_vaddr + segment.p_memsz)
            holder = &segment;
    }
    ASSERT_NE(holder, nullptr) << "the gathered data is in no loadable segment";
    EXPECT_NE(holder->p_flags & PF_R, 0u);
    EXPECT_EQ(holder->p_flags & PF_X, 0u) << "the gathered data shares the code's segment";
    EXPECT_EQ(holder->p_flags & PF_W, 0u) << "the gathered data shares the written segment";
    // It follows the rest of the read-only data, in the same segment.
    const Elf64_Shdr* rodata = image.section(".rodata");
    ASSERT_NE(rodata, nullptr);
    EXPECT_LT(rodata->sh_addr, gathered->sh_addr);
    EXPECT_LE(holder->p_vaddr, rodata->sh_addr);

    const Elf64_Shdr* dynamic = image.section(".dynamic");
    ASSERT_NE(dynamic, nullptr);
    const auto* entry = reinterpret_cast<const Elf64_Dyn*>(image.bytes.data() + dynamic->sh_offset);
    for (size_t i = 0; i < dynamic->sh_size / sizeof(Elf64_Dyn) && entry[i].d_tag != DT_NULL; ++i) {
        EXPECT_NE(entry[i].d_tag, DT_TEXTREL) << "the loader would have to write into the code";
        if (entry[i].d_tag == DT_FLAGS) {
            EXPECT_EQ(entry[i].d_un.d_val & DF_TEXTREL, 0u);
        }
    }
}

// The engine libraries' call slots start empty in zero-filled memory: slots that held addresses
// were relocated at load, which kept every page of them resident in every process.
TEST(ExecutableLayout, LazyLibrarySlotsStartInZeroFilledMemory) {
    const ElfImage image = read_program();
    ASSERT_TRUE(is_64_bit_elf(image)) << VELMO_EXECUTABLE;
    const Elf64_Shdr* symbols = image.section(".symtab");
    const Elf64_Shdr* names = image.section(".strtab");
    ASSERT_TRUE(symbols && names) << "the program keeps its symbol table";
    const auto* symbol =
        reinterpret_cast<const Elf64_Sym*>(image.bytes.data() + symbols->sh_offset);
    std::vector<std::string> tables;
    for (size_t i = 0; i < symbols->sh_size / sizeof(Elf64_Sym); ++i) {
        const std::string name = image.bytes.data() + names->sh_offset + symbol[i].st_name;
        if (!name.starts_with("velmo_lazy_") || !name.ends_with("_slots")) continue;
        tables.push_back(name);
        ASSERT_LT(symbol[i].st_shndx, image.header().e_shnum) << name;
        const Elf64_Shdr& holder = image.sections()[symbol[i].st_shndx];
        EXPECT_EQ(holder.sh_type, static_cast<Elf64_Word>(SHT_NOBITS))
            << name << " lies in " << image.section_name(holder);
    }
    if (VELMO_LAZY_STUBS) {
        EXPECT_FALSE(tables.empty()) << "no slot tables found";
    }
}

}  // namespace
