/*
 * Keeps the list of theme families and fills the kit's theme registry with the built-in themes on
 * demand. The list holds only ids, names and grid colours; the themes are found in the registry by
 * family name plus mode. A built-in document is parsed when one of its themes is first asked for,
 * or earlier on another thread, and its themes are registered by the caller that asks. Lookups by
 * id work before the list exists and do not create it.
 */
#include "ui/appearance/theme_family.h"

#include <algorithm>
#include <expected>
#include <future>
#include <map>
#include <optional>
#include <set>

#include "lib/log.h"

namespace velmo::ui::appearance {

std::string_view builtin_theme_document_indigo();
std::string_view builtin_theme_document_cupertino();
std::string_view builtin_theme_document_velmo();
std::string_view builtin_theme_document_dawn();

namespace {

// An empty optional means that the list has not been made yet, which differs from a list without
// families.
std::optional<Families>& family_list() {
    static std::optional<Families> list;
    return list;
}

SharedThemeFamily make_builtin(const BuiltinFamily& family) {
    return std::make_shared<const ThemeFamily>(
        ThemeFamily{std::string(family.id), std::string(family.name), {}, {}, true});
}

// The built-in families as found before the list exists: no documents are loaded for this.
const Families& builtin_family_records() {
    static const Families records = [] {
        Families out;
        for (const auto& family : builtin_families()) out.push_back(make_builtin(family));
        return out;
    }();
    return records;
}

using ParsedFamily = std::expected<std::vector<kit::ThemeConfig>, std::string>;

// Built-in documents being parsed on threads of their own, by family id.
std::map<std::string_view, std::future<ParsedFamily>>& parsed_ahead() {
    // The keys are views of the ids in builtin_families, which are string literals and outlive the
    // map.
    static std::map<std::string_view, std::future<ParsedFamily>> parses;
    return parses;
}

// A built-in family's document is parsed the first time one of its themes is asked for: a start
// needs only the family it shows.
void load_builtin_document(const BuiltinFamily& family) {
    static std::set<std::string_view> loaded;
    // The id is marked before parsing, so a document that fails is logged once and not tried
    // again.
    if (!loaded.insert(family.id).second) return;
    auto& ahead = parsed_ahead();
    const auto started = ahead.find(family.id);
    ParsedFamily parsed;
    if (started != ahead.end()) {
        // get waits if the parse is still running, and rethrows what it threw. A future gives its
        // result only once, so it is erased afterwards.
        parsed = started->second.get();
        ahead.erase(started);
    } else {
        parsed = kit::parse_theme_family(family.document());
    }
    if (!parsed) {
        lib::log::warn("Failed to parse theme " + std::string(family.name) + ": " + parsed.error());
        return;
    }
    // Registration happens here and not in the parsing thread, which keeps the registry to the
    // thread that asks for themes.
    kit::ThemeRegistry::global().add_family(std::move(*parsed));
}

Families& ensure_family_list() {
    auto& list = family_list();
    // Copying the records copies shared pointers, so the list and the records refer to the same
    // family objects.
    if (!list) return list.emplace(builtin_family_records());
    return *list;
}

}  // namespace

const std::vector<BuiltinFamily>& builtin_families() {
    static const std::vector<BuiltinFamily> list = {
        {"indigo", "Indigo", &builtin_theme_document_indigo},
        {"cupertino", "Cupertino", &builtin_theme_document_cupertino},
        {"velmo", "Velmo", &builtin_theme_document_velmo},
        {"dawn", "Dawn", &builtin_theme_document_dawn},
    };
    return list;
}

void ensure_builtin_families() {
    ensure_family_list();
    for (const auto& family : builtin_families()) load_builtin_document(family);
}

const Families& families() {
    return ensure_family_list();
}

void register_family(SharedThemeFamily family) {
    if (!family) return;
    auto& list = ensure_family_list();
    // Registering a known id again moves it to the end: with imports a, b in the list, a new a
    // gives b, a.
    std::erase_if(list, [&](const SharedThemeFamily& f) { return f->id == family->id; });
    list.push_back(std::move(family));
}

void unregister_family(std::string_view id) {
    std::erase_if(ensure_family_list(), [&](const SharedThemeFamily& f) {
        // The id alone is not enough: a built-in family is kept even when its id is given.
        if (f->id != id || f->built_in) return false;
        // Its themes go too: a later import may take their names again.
        kit::ThemeRegistry::global().remove(f->name + " Light");
        kit::ThemeRegistry::global().remove(f->name + " Dark");
        return true;
    });
}

SharedThemeFamily theme_family_or_default(std::string_view id) {
    // Reads the optional directly, since going through ensure_family_list would create the list as
    // a side effect of a lookup.
    const auto& current = family_list();
    const Families& list = current ? *current : builtin_family_records();
    const auto with_id = [&](std::string_view wanted) {
        return std::find_if(list.begin(), list.end(),
                            [&](const SharedThemeFamily& f) { return f->id == wanted; });
    };
    if (auto it = with_id(id); it != list.end()) return *it;
    if (auto it = with_id(app_state::kDefaultThemeFamily); it != list.end()) return *it;
    // Reached only when the list holds neither the wanted id nor the default one; callers can thus
    // dereference the result without a null check.
    return std::make_shared<const ThemeFamily>(ThemeFamily{"indigo", "Indigo", {}, {}, true});
}

void parse_builtin_family_ahead(std::string_view id) {
    for (const auto& family : builtin_families()) {
        // A parse already started for this id is left to finish; a second one would be wasted
        // work.
        if (family.id != id || parsed_ahead().contains(family.id)) continue;
        // The future must be kept: one from std::async waits in its destructor, so dropping it
        // here would block the caller until the parse ended. The thread gets just the document
        // function and touches neither map nor registry.
        parsed_ahead().emplace(family.id,
                               std::async(std::launch::async, [document = family.document] {
                                   return kit::parse_theme_family(document());
                               }));
    }
}

kit::SharedThemeConfig theme_for_mode(const ThemeFamily& family, bool dark) {
    // Imported families have no document to load; their themes must already be in the registry.
    // The name lookup can still come up empty, so callers check the result.
    if (family.built_in) {
        for (const auto& builtin : builtin_families())
            if (builtin.id == family.id) load_builtin_document(builtin);
    }
    return kit::ThemeRegistry::global().find(family.name + (dark ? " Dark" : " Light"));
}

void reset_families_for_tests() {
    if (const auto& list = family_list()) {
        // The ids are collected first because unregister_family erases from the very list being
        // walked.
        std::vector<std::string> imported;
        for (const auto& family : *list)
            if (!family->built_in) imported.push_back(family->id);
        for (const auto& id : imported) unregister_family(id);
    }
    family_list().reset();
}

}  // namespace velmo::ui::appearance
