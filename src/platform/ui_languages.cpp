/*
 * Turns locale variables into a list of language tags without repeats, keeping the first place of
 * each: LANGUAGE "de:en_GB:de" gives "de", "en-GB".
 */
#include "platform/ui_languages.h"

#include <algorithm>

namespace velmo::platform {

std::string locale_name_to_language_tag(std::string_view name) {
    // The cut comes before the test for "C", so "C.UTF-8" is skipped too.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return {};
    std::string tag(name);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

std::vector<std::string> preferred_ui_languages(const EnvironmentReader& env) {
    std::vector<std::string> languages;
    auto add = [&](std::string_view name) {
        std::string tag = locale_name_to_language_tag(name);
        if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end())
            languages.push_back(std::move(tag));
    };
    if (auto list = env("LANGUAGE")) {
        std::string_view rest(*list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            add(rest.substr(0, colon));
            // The last entry has no colon after it; npos + 1 would wrap to 0 and repeat it
            // forever.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // An empty variable is passed over, but "C" ends the search: LC_ALL=C hides LANG=de_DE.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = env(variable);
        if (value && !value->empty()) {
            add(*value);
            break;
        }
    }
    return languages;
}

std::vector<std::string> preferred_ui_languages() {
    return preferred_ui_languages(process_environment());
}

}  // namespace velmo::platform
