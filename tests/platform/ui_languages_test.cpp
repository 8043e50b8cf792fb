/*
 * Gives preferred_ui_languages sets of locale variables and compares the whole list of tags, order
 * included.
 */
#include "platform/ui_languages.h"

#include <gtest/gtest.h>

#include <map>

namespace velmo::platform {
namespace {

TEST(UiLanguages, LocaleEnvironmentBecomesLanguageTags) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> expected;
    };
    // In the second case LANGUAGE leads in its own order, its repeated ja_JP is dropped and LANG
    // follows. Encodings (.UTF-8) and modifiers (@latin) are cut off, and C and POSIX name no
    // language.
    const Case cases[] = {
        {{{"LANG", "zh_CN.UTF-8"}}, {"zh-CN"}},
        {{{"LANGUAGE", "ja_JP:zh_CN:ja_JP"}, {"LANG", "en_US.UTF-8"}}, {"ja-JP", "zh-CN", "en-US"}},
        // LC_ALL wins over LC_MESSAGES and LANG; only the first set one counts.
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "en_GB"}}, {"de-DE"}},
        {{{"LC_MESSAGES", "sr_RS@latin"}, {"LANG", "en_GB"}}, {"sr-RS"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LC_ALL", ""}, {"LANG", "POSIX"}}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Borrows the case's map, so the reader is valid only as long as c.
        const auto env = [&c](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(preferred_ui_languages(env), c.expected);
    }
}

}  // namespace
}  // namespace velmo::platform
