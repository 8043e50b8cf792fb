#pragma once

// Theme files: reading and checking one (a family's first light and first dark entry, with the
// grid colours of "x-velmo-grid"), giving an imported family a free name and id, the "themes"
// folder beside the connection file with its start-up scan, and writing and deleting a family's
// file "<id>.json". Reading, writing and deleting touch only the file system and run on any
// thread; what reads or changes the registry or the family list runs on the UI thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ui/appearance/theme_document.h"
#include "ui/appearance/theme_family.h"

namespace velmo::ui::theme_files {

using appearance::ThemeJson;
using appearance::TokenMap;

enum class ThemeProblem { MissingLight, MissingDark, NotAVelmoTheme };

struct ThemeFileError {
    enum class Kind { Read, Theme };
    Kind kind = Kind::Theme;
    std::string read_error;  // the system's text, for Read
    ThemeProblem problem = ThemeProblem::NotAVelmoTheme;
    // "Read(<error>)", "Theme(MissingDark)" ...
    std::string debug_text() const;
    bool operator==(const ThemeFileError&) const = default;
};

struct ModeTheme {
    ThemeJson entry;  // every member of the file's entry, "highlight"."syntax" made objects
    TokenMap grid;
};

struct ParsedThemeFile {
    std::string name;
    ModeTheme light;
    ModeTheme dark;
    std::size_t extra_sets = 0;
};

std::expected<ParsedThemeFile, ThemeFileError> parse_theme_file(const std::filesystem::path& path);
// The same for a file's text; `path` gives the fallback name.
std::expected<ParsedThemeFile, ThemeFileError> parse_theme_text(std::string_view text,
                                                                const std::filesystem::path& path);

// Every theme name in the kit registry plus "<name> Light" / "<name> Dark" of each listed family.
std::set<std::string> taken_theme_names();
// The ids of the listed families.
std::set<std::string> family_ids();
// The stems of the ".json" files in the folder: ids the files of which an import must not replace,
// whether or not the scan listed them.
std::set<std::string> file_ids_in(const std::filesystem::path& folder);

struct PreparedFamily {
    std::string json;  // the text for the registry and the themes folder
    appearance::ThemeFamily family;
};

// A name whose two theme names are free ("Ocean", "Ocean 2" ...), the id "custom-<slug>" numbered
// past the taken ids, and the document of the two normalised entries. None when its text cannot
// be made.
std::optional<PreparedFamily> prepare_family(const ParsedThemeFile& parsed,
                                             const std::set<std::string>& taken_names,
                                             const std::set<std::string>& taken_ids);

// "themes" beside the connection file; none before the application state exists.
std::optional<std::filesystem::path> themes_dir();

// Creates the folder as needed and writes "<id>.json" (replacing it).
std::expected<void, std::string> write_theme_file(const std::filesystem::path& folder,
                                                  std::string_view id, std::string_view text);
// Removes "<id>.json"; a file already gone is success.
std::expected<void, std::string> delete_theme_file(const std::filesystem::path& folder,
                                                   std::string_view id);

// The start-up scan: every "<stem>.json" of the folder in path order becomes a listed family with
// the stem as id; files that are built-in ids, unreadable or not theme files are skipped with a
// warning. Changes no file.
void load_theme_folder(const std::filesystem::path& folder);

}  // namespace velmo::ui::theme_files
