// The settings' files the program reads at the first line of every start, of any bytes: one input
// is the compiled schemas, the user's dconf database and a system database that may lock keys.
// Each lookup reads within its file or answers unsure; a serialized value splits into its type
// and value exactly, a string read is ASCII without a NUL, and the colour scheme's two keys are
// read as GSettings would or left to GIO. Two bytes each give the sizes of the first two files
// (low byte first); an empty one is no file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gsettings_files.h"
#include "platform/gvdb.h"
#include "storage/fuzz/fuzz_folder.h"
#include "support/fuzz_check.h"

using namespace velmo;
using platform::gvdb::Bytes;

namespace {

constexpr std::string_view kSchema = "org.gnome.desktop.interface";
constexpr std::string_view kKeys[] = {"color-scheme", "gtk-theme"};
// What the reader asks of a schema: its path, whether it extends another, and its keys.
constexpr std::string_view kSchemaEntries[] = {".path", ".extends", "color-scheme", "gtk-theme"};

bool plain_ascii(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '\0' || static_cast<unsigned char>(c) >= 0x80; });
}

void check_ascii(Bytes serialized) {
    const auto text = platform::gvdb::ascii_string(serialized);
    if (!text) return;
    VELMO_FUZZ_CHECK(text->size() + 1 == serialized.size());
    VELMO_FUZZ_CHECK(plain_ascii(*text));
}

void check_value(const platform::gvdb::Read<std::optional<Bytes>>& found) {
    if (!found || !*found) return;
    const Bytes serialized = **found;
    const auto variant = platform::gvdb::split_variant(serialized);
    if (!variant) return;
    VELMO_FUZZ_CHECK(!variant->type.empty());
    VELMO_FUZZ_CHECK(variant->value.size() + 1 + variant->type.size() == serialized.size());
    VELMO_FUZZ_CHECK(variant->value.data() == serialized.data());
    check_ascii(variant->value);
}

// The lookups the reader makes, on the file as a schemas file and as a database.
void look_up(std::string_view bytes) {
    const auto* begin = reinterpret_cast<const std::byte*>(bytes.data());
    auto file = platform::gvdb::File::parse(std::vector<std::byte>(begin, begin + bytes.size()));
    if (!file) return;
    const auto& root = file->root();
    if (const auto schema = root.table(kSchema); schema && *schema) {
        for (const std::string_view key : kSchemaEntries) check_value((*schema)->value(key));
    }
    for (const std::string_view key : kKeys) {
        const std::string path = "/org/gnome/desktop/interface/" + std::string(key);
        check_value(root.value(path));
        if (const auto locks = root.table(".locks"); locks && *locks)
            check_value((*locks)->value(path));
    }
}

void place(const std::filesystem::path& path, std::string_view bytes) {
    if (bytes.empty())
        std::filesystem::remove(path);
    else
        fuzz::write_scratch(path.lexically_relative(fuzz::scratch_folder()).string(), bytes);
}

// The folders and profile of a desktop user, all in the scratch folder, set once.
const std::filesystem::path& desktop() {
    static const std::filesystem::path folder = [] {
        const auto& scratch = fuzz::scratch_folder();
        for (const char* sub : {"schemas", "config/dconf", "run", "data", "system"})
            std::filesystem::create_directories(scratch / sub);
        fuzz::write_scratch("profile",
                            "user-db:user\nfile-db:" + (scratch / "site").string() + "\n");
        ::setenv("GSETTINGS_SCHEMA_DIR", (scratch / "schemas").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (scratch / "system").c_str(), 1);
        ::setenv("DCONF_PROFILE", (scratch / "profile").c_str(), 1);
        for (const char* name : {"GSETTINGS_BACKEND", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES"})
            ::unsetenv(name);
        return scratch;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = desktop();
    fuzz::Front input(data, size);
    std::size_t sizes[2];
    for (auto& part : sizes) {
        part = input.byte();
        part |= std::size_t{input.byte()} << 8;
    }
    std::string_view rest = input.rest();
    std::string_view parts[3];
    for (std::size_t i = 0; i < 2; ++i) {
        parts[i] = rest.substr(0, sizes[i]);
        rest.remove_prefix(parts[i].size());
    }
    parts[2] = rest;
    for (const auto part : parts) look_up(part);

    place(folder / "schemas/gschemas.compiled", parts[0]);
    place(folder / "config/dconf/user", parts[1]);
    place(folder / "site", parts[2]);
    for (const std::string_view key : kKeys) {
        const auto value =
            platform::read_gsettings_string(kSchema, key, (folder / "dconf-user").string());
        if (value && *value) VELMO_FUZZ_CHECK(plain_ascii(**value));
    }
    return 0;
}
