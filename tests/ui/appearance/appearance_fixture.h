#pragma once

// Each test starts from the four built-in families, nothing applied, the light system mode, and a
// log file it can read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/log.h"
#include "storage/temp_folder.h"
#include "ui/app_state/preferences.h"
#include "ui/appearance/apply_theme.h"
#include "ui/appearance/system_appearance.h"
#include "ui/appearance/theme_family.h"

namespace velmo::ui::appearance::test {

inline const std::filesystem::path& log_folder() {
    static const storage::testing::TempFolder folder;
    static const bool started = [] { return lib::log::init_in(folder.path()).has_value(); }();
    (void)started;
    return folder.path();
}

inline std::string read_log() {
    std::ifstream in(log_folder() / "velmo.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AppearanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_folder();
        reset_families_for_tests();
        reset_applied_for_tests();
        set_system_dark_for_tests(false);
        log_start_ = read_log().size();
    }
    void TearDown() override { set_system_dark_for_tests(std::nullopt); }

    // What this test wrote to the log.
    std::string new_log() const { return read_log().substr(log_start_); }

    static std::size_t count(const std::string& text, std::string_view needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

    app_state::Preferences prefs;
    std::size_t log_start_ = 0;
};

}  // namespace velmo::ui::appearance::test
