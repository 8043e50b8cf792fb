/*
 * Checks which folders the lookups derive from environment variables and from the text of a
 * user-dirs settings file. Each lookup gets its environment as a reader function built from a map,
 * so a case states the whole environment it runs in. The first three tests compare paths and need
 * nothing on disk. The last one works in a scratch folder that serves as HOME, because its answers
 * depend on which folders exist.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "storage/temp_folder.h"

namespace velmo::platform {
namespace {

namespace fs = std::filesystem;

// The map moves into the returned lambda, so the reader owns its values and a temporary map may be
// passed. A name missing from the map gives nullopt and a name mapped to "" gives an empty string,
// so a case can tell unset from set but empty.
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
    // Without HOME a folder is known only through its own variable: XDG_DATA_HOME=/d alone gives
    // /d for roaming and nullopt for local. A relative HOME counts as none.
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
        // The combined answer is all or nothing. With only XDG_DATA_HOME set, roaming is known but
        // local is not, so known_folders must give no value.
        EXPECT_EQ(known_folders(env).has_value(), c.roaming && c.local && profile_folder(env));
    }
}

TEST(KnownFolders, TempFolderIsAlwaysKnown) {
    EXPECT_EQ(temp_folder(table({{"TMPDIR", "/var/tmp"}})), "/var/tmp");
    EXPECT_EQ(temp_folder(table({})), "/tmp");
    // A relative TMPDIR is passed over like an unset one.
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
    // A relative value is refused, not joined to the home folder.
    EXPECT_EQ(user_dir_from_config(config, "XDG_MUSIC_DIR", "/home/u"), std::nullopt);
    // The key has to match whole: XDG_DOCUMENTS is just the beginning of a key in the text and
    // must not find its line.
    EXPECT_EQ(user_dir_from_config(config, "XDG_DOCUMENTS", "/home/u"), std::nullopt);
    EXPECT_EQ(user_dir_from_config(config, "XDG_VIDEOS_DIR", "/home/u"), std::nullopt);
}

// Downloads and Documents are known only while the folder the settings name (or the one in the
// home folder) is there, so that a prompt's next choice is taken for a removed folder.
TEST(KnownFolders, DownloadsAndDocumentsAreKnownOnlyWhenThere) {
    const storage::testing::TempFolder scratch;
    const fs::path& home = scratch.path();
    const fs::path config = home / "config";
    fs::create_directories(config);
    const fs::path elsewhere = home / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* name;
        std::vector<fs::path> folders;  // made before the lookup
        std::map<std::string, std::string> env;
        std::string user_dirs;  // the settings file, if not empty
        std::optional<fs::path> downloads;
        std::optional<fs::path> documents;
    };
    const Case cases[] = {
        {"in the home folder",
         {home / "Downloads", home / "Documents"},
         {},
         {},
         home / "Downloads",
         home / "Documents"},
        {"none in the home folder", {}, {}, {}, std::nullopt, std::nullopt},
        {"the settings name a folder that is there",
         {},
         {},
         "XDG_DOWNLOAD_DIR=\"$HOME/elsewhere\"\n",
         elsewhere,
         std::nullopt},
        {"the settings name a removed folder",
         {home / "Downloads"},
         {},
         "XDG_DOWNLOAD_DIR=\"$HOME/gone\"\nXDG_DOCUMENTS_DIR=\"$HOME/gone\"\n",
         std::nullopt,
         std::nullopt},
        {"the variable names a removed folder",
         {home / "Documents"},
         {{"XDG_DOCUMENTS_DIR", (home / "gone").string()}},
         {},
         std::nullopt,
         std::nullopt},
        {"the variable names a folder that is there",
         {},
         {{"XDG_DOWNLOAD_DIR", elsewhere.string()}},
         {},
         elsewhere,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one scratch folder, so traces of the case before go first. Otherwise the
        // Downloads folder made for the first case would be found by the second, which expects
        // none.
        for (const char* name : {"Downloads", "Documents"}) fs::remove_all(home / name);
        for (const auto& folder : c.folders) fs::create_directories(folder);
        fs::remove(config / "user-dirs.dirs");
        if (!c.user_dirs.empty()) std::ofstream(config / "user-dirs.dirs") << c.user_dirs;
        auto values = c.env;
        // Set after the case's own variables are copied, so every case looks inside the scratch
        // folder, whose path is not known until the test runs.
        values["HOME"] = home.string();
        values["XDG_CONFIG_HOME"] = config.string();
        const auto env = table(values);
        EXPECT_EQ(downloads_folder(env), c.downloads);
        EXPECT_EQ(documents_folder(env), c.documents);
    }
}

}  // namespace
}  // namespace velmo::platform
