#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <map>

namespace velmo::platform {
namespace {

namespace fs = std::filesystem;

EnvironmentReader table(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(KnownFolders, FollowTheXdgBaseDirectories) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<fs::path> roaming;
        std::optional<fs::path> local;
    };
    const Case cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.local/share", "/home/u/.local/state"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}}, "/d", "/s"},
        // Relative or empty values do not count.
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}, {"XDG_STATE_HOME", ""}},
         "/home/u/.local/share",
         "/home/u/.local/state"},
        {{{"XDG_DATA_HOME", "/d"}}, "/d", std::nullopt},
        {{}, std::nullopt, std::nullopt},
        {{{"HOME", "relative"}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto env = table(c.env);
        EXPECT_EQ(roaming_app_data_folder(env), c.roaming);
        EXPECT_EQ(local_app_data_folder(env), c.local);
        EXPECT_EQ(known_folders(env).has_value(), c.roaming && c.local && profile_folder(env));
    }
}

TEST(KnownFolders, TempFolderIsAlwaysKnown) {
    EXPECT_EQ(temp_folder(table({{"TMPDIR", "/var/tmp"}})), "/var/tmp");
    EXPECT_EQ(temp_folder(table({})), "/tmp");
    EXPECT_EQ(temp_folder(table({{"TMPDIR", "x"}})), "/tmp");
}

TEST(KnownFolders, UserDirsConfigExpandsHome) {
    const std::string config =
        "# comment\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_DOWNLOAD_DIR=\"/data/downloads\"\n"
        "XDG_MUSIC_DIR=\"relative\"\n";
    EXPECT_EQ(user_dir_from_config(config, "XDG_DOCUMENTS_DIR", "/home/u"), "/home/u/Dokumente");
    EXPECT_EQ(user_dir_from_config(config, "XDG_DOWNLOAD_DIR", "/home/u"), "/data/downloads");
    EXPECT_EQ(user_dir_from_config(config, "XDG_MUSIC_DIR", "/home/u"), std::nullopt);
    EXPECT_EQ(user_dir_from_config(config, "XDG_DOCUMENTS", "/home/u"), std::nullopt);
    EXPECT_EQ(user_dir_from_config(config, "XDG_VIDEOS_DIR", "/home/u"), std::nullopt);
}

}  // namespace
}  // namespace velmo::platform
