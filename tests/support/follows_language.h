#pragma once

// Checks that texts a view shows follow a change of the interface language: each is its text in
// English, changes to its Simplified Chinese text once the language changes, and comes back with
// English.

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "lib/i18n.h"
#include "ui/kit/windows.h"

namespace velmo::test {

struct ShownText {
    const char* what;
    std::function<QString()> shown;   // what the view shows now
    std::function<QString()> wanted;  // its text in the active language
};

inline void expect_texts_follow_language(const std::vector<ShownText>& texts) {
    lib::i18n::set_locale("en");
    ui::kit::announce_language_change();
    std::vector<QString> english;
    for (const auto& text : texts) {
        EXPECT_EQ(text.shown(), text.wanted()) << "en " << text.what;
        english.push_back(text.shown());
    }
    for (const std::string locale : {"zh-CN", "en"}) {
        lib::i18n::set_locale(locale);
        ui::kit::announce_language_change();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i].shown(), texts[i].wanted()) << locale << " " << texts[i].what;
            EXPECT_EQ(texts[i].shown() == english[i], locale == "en")
                << locale << " " << texts[i].what;
        }
    }
}

}  // namespace velmo::test
