// A theme file of any bytes, brought in by the user or found in the themes folder at start: it is
// read or refused as not a theme, never by throwing; a theme read and prepared for the folder
// gives a text that reads back as a theme, so what an import writes loads at the next start.

#include <cstdint>
#include <string_view>

#include "support/fuzz_check.h"
#include "ui/theme_files/theme_files.h"

using namespace velmo::ui::theme_files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_theme_text(text, "imported.json");
    if (!parsed) {
        VELMO_FUZZ_CHECK(!parsed.error().debug_text().empty());
        return 0;
    }
    const auto prepared = prepare_family(*parsed, {}, {});
    if (!prepared) return 0;
    auto again = parse_theme_text(prepared->json, "custom.json");
    VELMO_FUZZ_CHECK(again.has_value());
    return 0;
}
