/*
 * Turns theme files into listed theme families and manages the files themselves. A file's text is
 * parsed and checked into one light and one dark entry, which are then given a free name and id
 * and written out as a new document. The start-up scan runs these steps for a whole folder and
 * hands the results to the kit's registry and then to the family list. The taken names and ids are
 * passed in as sets, so a caller must collect them before preparing a family and add to them when
 * it prepares several in a row. Failures come back as values, and the scan logs those of single
 * files and goes on.
 */
#include "ui/theme_files/theme_files.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "lib/log.h"
#include "lib/utf8.h"
#include "lib/white_space.h"
#include "storage/atomic_json.h"
#include "storage/record_file.h"
#include "ui/app_state/app_state.h"
#include "ui/appearance/color_text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::theme_files {
namespace {

namespace fs = std::filesystem;

// The read text stays empty, so two errors with the same problem compare equal, as the comparison
// covers all members.
ThemeFileError theme_error(ThemeProblem problem) {
    return {ThemeFileError::Kind::Theme, {}, problem};
}

std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

// The file's entry made whole: "highlight" and its "syntax" are objects.
ThemeJson complete_entry(const ThemeJson& element) {
    // Works on a copy, and the element must already be known to be an object, since indexing
    // another JSON value by key fails. Indexing adds a missing member as null, which the test
    // after it turns into an empty object.
    ThemeJson entry = element;
    auto& highlight = entry["highlight"];
    if (!highlight.is_object()) highlight = ThemeJson::object();
    auto& syntax = highlight["syntax"];
    if (!syntax.is_object()) syntax = ThemeJson::object();
    return entry;
}

// Only asks that both colours are present as strings; their content is not looked at here. An
// array element that is no object also fails here, which the parser relies on.
bool has_text_colors(const ThemeJson& element) {
    if (!element.is_object()) return false;
    const auto colors = element.find("colors");
    if (colors == element.end() || !colors->is_object()) return false;
    for (const char* key : {"background", "foreground"}) {
        const auto it = colors->find(key);
        if (it == colors->end() || !it->is_string()) return false;
    }
    return true;
}

// Takes the first of three that is not blank: the document's name, the file's stem, a fixed word.
// A name of only spaces in "ocean.json" thus gives "ocean". A file name can hold any bytes, so the
// stem counts only if it is valid UTF-8.
std::string family_name(const ThemeJson& document, const fs::path& path) {
    if (const auto it = document.find("name"); it != document.end() && it->is_string()) {
        std::string name = trimmed(it->get_ref<const std::string&>());
        if (!name.empty()) return name;
    }
    const std::string stem = path.stem().string();
    if (lib::is_valid_utf8(stem)) {
        std::string name = trimmed(stem);
        if (!name.empty()) return name;
    }
    return "Imported";
}

std::string numbered(const std::string& base, int n) {
    return n < 2 ? base : base + " " + std::to_string(n);
}

}  // namespace

std::string ThemeFileError::debug_text() const {
    if (kind == Kind::Read) return "Read(" + read_error + ")";
    switch (problem) {
        case ThemeProblem::MissingLight:
            return "Theme(MissingLight)";
        case ThemeProblem::MissingDark:
            return "Theme(MissingDark)";
        case ThemeProblem::NotAVelmoTheme:
            break;
    }
    return "Theme(NotAVelmoTheme)";
}

std::expected<ParsedThemeFile, ThemeFileError> parse_theme_file(const fs::path& path) {
    // The one record-file reader: a FIFO or device in the themes folder is refused, never read.
    auto text = storage::read_record_file(path);
    // There are two ways to have no text: the read failed, or it succeeded without finding any.
    // The second has no error of its own and is reported with the system's "no such file" text.
    if (!text || !*text) {
        std::string reason = std::generic_category().message(ENOENT);
        if (!text) reason = text.error().reason();
        return std::unexpected(ThemeFileError{ThemeFileError::Kind::Read, std::move(reason),
                                              ThemeProblem::NotAVelmoTheme});
    }
    return parse_theme_text(**text, path);
}

std::expected<ParsedThemeFile, ThemeFileError> parse_theme_text(std::string_view text,
                                                                const fs::path& path) {
    // The last argument turns exceptions off: malformed JSON yields a discarded value, which is
    // tested next.
    const ThemeJson document = ThemeJson::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::unexpected(theme_error(ThemeProblem::NotAVelmoTheme));
    const auto themes = document.find("themes");
    if (themes == document.end() || !themes->is_array())
        return std::unexpected(theme_error(ThemeProblem::NotAVelmoTheme));

    std::optional<ModeTheme> light;
    std::optional<ModeTheme> dark;
    std::size_t extra_sets = 0;
    // An entry without a mode string counts as light. Entries light, dark, dark fill both slots
    // and leave one extra set. An extra entry is skipped before its colours are checked, so a
    // broken one does no harm, but an unknown mode string rejects the file wherever it stands.
    for (const auto& element : *themes) {
        bool is_dark = false;
        if (element.is_object()) {
            if (const auto mode = element.find("mode");
                mode != element.end() && mode->is_string()) {
                if (*mode == "dark") {
                    is_dark = true;
                } else if (*mode != "light") {
                    return std::unexpected(theme_error(ThemeProblem::NotAVelmoTheme));
                }
            }
        }
        auto& slot = is_dark ? dark : light;
        if (slot) {
            ++extra_sets;  // the first entry of each mode wins
            continue;
        }
        if (!has_text_colors(element))
            return std::unexpected(theme_error(ThemeProblem::NotAVelmoTheme));
        ThemeJson entry = complete_entry(element);
        // The entry gets its name when the family is prepared; the kit's reader wants one now.
        ThemeJson checked = entry;
        if (!checked.contains("name") || !checked["name"].is_string()) checked["name"] = "theme";
        // Set for the check alone, as the file may have left the mode out. The stored entry keeps
        // what the file said until the family is prepared.
        checked["mode"] = is_dark ? "dark" : "light";
        if (!kit::theme_config_from_json(checked))
            return std::unexpected(theme_error(ThemeProblem::NotAVelmoTheme));
        TokenMap grid;
        if (const auto it = entry.find("x-velmo-grid"); it != entry.end())
            grid = appearance::grid_entries(*it);
        slot = ModeTheme{std::move(entry), std::move(grid)};
    }
    // Light is tested first, so an empty "themes" array is reported as a missing light theme.
    if (!light) return std::unexpected(theme_error(ThemeProblem::MissingLight));
    if (!dark) return std::unexpected(theme_error(ThemeProblem::MissingDark));
    return ParsedThemeFile{family_name(document, path), std::move(*light), std::move(*dark),
                           extra_sets};
}

std::set<std::string> taken_theme_names() {
    std::set<std::string> names;
    for (auto& name : kit::ThemeRegistry::global().names()) names.insert(std::move(name));
    for (const auto& family : appearance::families()) {
        names.insert(family->name + " Light");
        names.insert(family->name + " Dark");
    }
    return names;
}

std::set<std::string> family_ids() {
    std::set<std::string> ids;
    for (const auto& family : appearance::families()) ids.insert(family->id);
    return ids;
}

std::set<std::string> file_ids_in(const fs::path& folder) {
    std::set<std::string> ids;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened, such as one not yet created, holds no ids to avoid.
    if (ec) return ids;
    for (const auto& entry : it)
        if (entry.path().extension() == ".json") ids.insert(entry.path().stem().string());
    return ids;
}

std::optional<PreparedFamily> prepare_family(const ParsedThemeFile& parsed,
                                             const std::set<std::string>& taken_names,
                                             const std::set<std::string>& taken_ids) {
    std::string name = parsed.name;
    // A family occupies two theme names, so both must be free. If "Ocean Dark" is taken, "Ocean 2"
    // is tried, then "Ocean 3". Each try starts from the parsed name, which avoids "Ocean 2 3".
    for (int n = 2; taken_names.contains(name + " Light") || taken_names.contains(name + " Dark");
         ++n)
        name = numbered(parsed.name, n);
    // Derived from the final name, then numbered on its own: with "custom-x" and "custom-x-2"
    // taken, the result is "custom-x-3".
    const std::string base_id = "custom-" + appearance::family_id_from_name(name);
    std::string id = base_id;
    for (int n = 2; taken_ids.contains(id); ++n) id = base_id + "-" + std::to_string(n);

    ThemeJson light = parsed.light.entry;
    ThemeJson dark = parsed.dark.entry;
    // Has to follow the naming loop, because the entries receive the final family name here.
    appearance::normalize_theme_entry(light, name, false);
    appearance::normalize_theme_entry(dark, name, true);
    ThemeJson document = ThemeJson::object();
    document["name"] = name;
    document["themes"] = ThemeJson::array({std::move(light), std::move(dark)});
    auto text = appearance::to_pretty_json(document);
    if (!text) return std::nullopt;
    return PreparedFamily{
        std::move(*text),
        {std::move(id), std::move(name), parsed.light.grid, parsed.dark.grid, false}};
}

// Only works out the path; the folder need not exist.
std::optional<fs::path> themes_dir() {
    auto* state = app_state::AppState::global();
    if (!state) return std::nullopt;
    return state->connection_file().path.parent_path() / "themes";
}

std::expected<void, std::string> write_theme_file(const fs::path& folder, std::string_view id,
                                                  std::string_view text) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(ec.message());
    // The id becomes the file's stem unchanged, and the start-up scan reads it back from there as
    // the family's id.
    const fs::path file = folder / (std::string(id) + ".json");
    if (auto written = storage::write_file_atomic(file, text); !written) {
        return std::unexpected(written.error().reason());
    }
    return {};
}

std::expected<void, std::string> delete_theme_file(const fs::path& folder, std::string_view id) {
    std::error_code ec;
    fs::remove(folder / (std::string(id) + ".json"), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
    return {};
}

void load_theme_folder(const fs::path& folder) {
    std::set<std::string> taken = taken_theme_names();
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec) return;
    std::vector<fs::path> paths;
    // The increment reports an error through the code instead of throwing. A failure midway ends
    // the listing, and the files found so far are still loaded.
    for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".json") paths.push_back(it->path());
    }
    // Directory order is unspecified, and the order decides who gets a contested name. Sorted,
    // "a.json" and "b.json" that both say "Ocean" become "Ocean" and "Ocean 2" at every start.
    std::sort(paths.begin(), paths.end());

    std::vector<PreparedFamily> pending;
    for (const auto& path : paths) {
        const std::string stem = path.stem().string();
        if (stem.empty() || !lib::is_valid_utf8(stem)) continue;
        const bool built_in = std::any_of(
            appearance::builtin_families().begin(), appearance::builtin_families().end(),
            [&](const appearance::BuiltinFamily& f) { return f.id == stem; });
        if (built_in) {
            lib::log::warn("Skipped theme file " + stem + ": id is built in");
            continue;
        }
        auto parsed = parse_theme_file(path);
        if (!parsed) {
            lib::log::warn("Skipped theme file " + stem + ": " + parsed.error().debug_text());
            continue;
        }
        // No taken ids are needed, since the generated id is replaced by the stem. That keeps id
        // and file name equal, so deleting by id finds this file.
        auto prepared = prepare_family(*parsed, taken, {});
        if (!prepared) {
            lib::log::warn("Skipped theme file " + stem + ": its text cannot be written");
            continue;
        }
        prepared->family.id = stem;
        // The family reaches the registry only in the loop below, so its names are reserved here;
        // otherwise a later file of the same scan could be given them too.
        taken.insert(prepared->family.name + " Light");
        taken.insert(prepared->family.name + " Dark");
        pending.push_back(std::move(*prepared));
    }
    for (auto& prepared : pending) {
        // The registry comes first: a family it refuses is not listed, so the list offers no
        // family whose themes failed to load.
        auto loaded = kit::ThemeRegistry::global().load_family(prepared.json);
        if (!loaded) {
            lib::log::warn("Failed to load theme " + prepared.family.id + ": " + loaded.error());
            continue;
        }
        appearance::register_family(
            std::make_shared<const appearance::ThemeFamily>(std::move(prepared.family)));
    }
}

}  // namespace velmo::ui::theme_files
