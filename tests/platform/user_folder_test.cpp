/*
 * Runs prepare_shared_folder against folder layouts built on disk and checks which place it
 * settles on: the runtime folder, the cache folder, the cache inside the home folder, or none.
 * Each case builds its layout in a fresh scratch folder and passes the paths through an
 * environment read from a map. The chosen folder must also be a real folder with mode 0700, and a
 * runtime path that existed before must keep its mode.
 */
#include "platform/user_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "storage/temp_folder.h"

namespace velmo::platform {
namespace {

namespace fs = std::filesystem;
using storage::testing::TempFolder;

// Uses lstat, so a link is described itself and not by its target. The mask keeps the permission,
// set-id and sticky bits and drops the file type. The result 0 stands for a path that is not
// there, which the test relies on below.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The mode is set by a separate chmod because create_directories is subject to the umask: under
// 022 a folder meant to be 0777 would come out as 0755, and the cases about folders others may
// write would test nothing.
void make_folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
}

// The shared files are trusted for what their names say, so the folder they sit in, and the one
// above it, must be ones nobody else can write into or swap; the user's own folders are taken as
// they are, never changed to pass.
TEST(SharedFolder, IsTakenOnlyWhereNoOneElseCanWrite) {
    constexpr uid_t kAnotherUser = 65534;
    enum class Chosen { Runtime, Cache, CacheInHome, None };
    struct Case {
        const char* what;
        std::function<void(const fs::path& run, const fs::path& cache)> make;
        Chosen chosen;
        // These two say whether XDG_RUNTIME_DIR and XDG_CACHE_HOME are passed on at all; the paths
        // themselves are the same in every case.
        bool runtime_set = true;
        bool cache_set = true;
    };
    const auto ours = [](const fs::path& run, const fs::path& cache) {
        make_folder(run, 0700);
        make_folder(cache, 0700);
    };
    // Most layouts spoil one thing and leave the rest acceptable, so the outcome can be put down
    // to that one thing. Where a case expects the cache folder without making it,
    // prepare_shared_folder has to create it.
    std::vector<Case> cases = {
        {"a private runtime folder", ours, Chosen::Runtime},
        {"a runtime folder others may read",
         [](const fs::path& run, const fs::path&) { make_folder(run, 0755); }, Chosen::Runtime},
        {"a runtime folder not made yet", [](const fs::path&, const fs::path&) {}, Chosen::Runtime},
        {"no runtime folder set", ours, Chosen::Cache, false},
        {"a runtime folder others may write",
         [](const fs::path& run, const fs::path&) { make_folder(run, 0777); }, Chosen::Cache},
        {"a runtime folder its group may write",
         [](const fs::path& run, const fs::path&) { make_folder(run, 0770); }, Chosen::Cache},
        {"a runtime folder that is a link to a private one",
         [](const fs::path& run, const fs::path&) {
             // The target is private, so being a link is the only ground for refusing it.
             make_folder(run.parent_path() / "real-run", 0700);
             fs::create_directory_symlink(run.parent_path() / "real-run", run);
         },
         Chosen::Cache},
        {"a runtime folder that is a file",
         [](const fs::path& run, const fs::path&) { storage::testing::write_file(run, ""); },
         Chosen::Cache},
        {"our folder in it open to others",
         [](const fs::path& run, const fs::path&) {
             make_folder(run, 0700);
             // Mode 0755 passes for the runtime folder itself but not for the folder inside it.
             make_folder(run / "velmo", 0755);
         },
         Chosen::Cache},
        {"our folder in it a link to a private folder",
         [](const fs::path& run, const fs::path&) {
             make_folder(run, 0700);
             make_folder(run.parent_path() / "elsewhere", 0700);
             fs::create_directory_symlink(run.parent_path() / "elsewhere", run / "velmo");
         },
         Chosen::Cache},
        {"our folder in it a file",
         [](const fs::path& run, const fs::path&) {
             make_folder(run, 0700);
             storage::testing::write_file(run / "velmo", "");
         },
         Chosen::Cache},
        {"no cache folder set either: the one in the home folder",
         [](const fs::path& run, const fs::path&) { make_folder(run, 0777); }, Chosen::CacheInHome,
         true, false},
        {"the cache folder open to others as well",
         [](const fs::path& run, const fs::path& cache) {
             make_folder(run, 0777);
             make_folder(cache, 0777);
         },
         Chosen::None},
        {"our folder in the cache folder a link",
         [](const fs::path&, const fs::path& cache) {
             make_folder(cache, 0700);
             make_folder(cache.parent_path() / "elsewhere", 0700);
             // The cache folder is set here, so a refusal ends the search: the one in the home
             // folder is not tried instead.
             fs::create_directory_symlink(cache.parent_path() / "elsewhere", cache / "Velmo");
         },
         Chosen::None, false},
    };
    // Only the superuser can give a folder to another user.
    if (::geteuid() == 0) {
        cases.push_back({"a runtime folder of another user",
                         [=](const fs::path& run, const fs::path&) {
                             make_folder(run, 0700);
                             (void)::chown(run.c_str(), kAnotherUser, kAnotherUser);
                         },
                         Chosen::Cache});
        cases.push_back({"our folder in it of another user",
                         [=](const fs::path& run, const fs::path&) {
                             // This also creates run, with whatever mode the umask leaves, so run
                             // gets its 0700 afterwards. That leaves the owner of the inner folder
                             // as the only difference.
                             make_folder(run / "velmo", 0700);
                             ::chmod(run.c_str(), 0700);
                             (void)::chown((run / "velmo").c_str(), kAnotherUser, kAnotherUser);
                         },
                         Chosen::Cache});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder scratch;
        const fs::path run = scratch / "run";
        const fs::path cache = scratch / "cache";
        const fs::path home = scratch / "home";
        make_folder(home, 0700);
        c.make(run, cache);
        std::map<std::string, std::string> values{{"HOME", home.string()}};
        if (c.runtime_set) values["XDG_RUNTIME_DIR"] = run.string();
        if (c.cache_set) values["XDG_CACHE_HOME"] = cache.string();
        // Taken before the call, to show afterwards that the call did not change the folder's
        // permissions to make it pass.
        const unsigned run_mode = mode_of(run);
        const auto folder = prepare_shared_folder([&](std::string_view name) {
            const auto it = values.find(std::string(name));
            return it == values.end() ? std::nullopt : std::optional(it->second);
        });
        const std::map<Chosen, fs::path> expected{{Chosen::Runtime, run / "velmo"},
                                                  {Chosen::Cache, cache / "Velmo"},
                                                  {Chosen::CacheInHome, home / ".cache/Velmo"}};
        if (c.chosen == Chosen::None) {
            ASSERT_FALSE(folder) << *folder;
            // The message has to account for both places: it mentions the runtime folder, even
            // when none was set, and gives the path of the cache folder.
            EXPECT_NE(folder.error().find("runtime folder"), std::string::npos) << folder.error();
            EXPECT_NE(folder.error().find(cache.string()), std::string::npos) << folder.error();
        } else {
            ASSERT_TRUE(folder) << folder.error();
            EXPECT_EQ(*folder, expected.at(c.chosen));
            EXPECT_EQ(mode_of(*folder), 0700u);
            EXPECT_FALSE(fs::is_symlink(*folder));
        }
        // With mode 0 there was no runtime folder before the call, so there is nothing to compare.
        if (run_mode != 0) {
            EXPECT_EQ(mode_of(run), run_mode) << "the runtime folder was changed";
        }
    }
}

}  // namespace
}  // namespace velmo::platform
