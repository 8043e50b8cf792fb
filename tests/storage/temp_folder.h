#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmo::storage::testing {

// Removes a folder once the process that made it has ended without removing it itself: a death
// test's child ends by exit() past its fixture, an engine's test binary by _exit, a hung test by
// ctest's kill of its whole process tree, and none of them runs the folder's destructor. A shell
// waits on a socket whose other end only the maker holds; the maker's word keeps the folder, the
// end of the socket without one (every holder gone, however it ended) removes it. The shell runs
// in a session of its own and is no child of the maker, so a kill of the maker's group or tree
// does not reach it.
class FolderReaper {
  public:
    explicit FolderReaper(const std::filesystem::path& folder) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        // Nothing else of the test's stays open in it: a pipe the test waits to see closed, a
        // server's socket.
        ::posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        // The shell started leaves the reaper in the background and ends at once.
        std::string script = "{ IFS= read -r kept <&3 || rm -rf -- \"$1\"; } &";
        std::string name = "velmo-test-reaper";
        std::string target = folder.string();
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        script.data(),           name.data(),
                        target.data(),           nullptr};
        pid_t starter = -1;
        if (::posix_spawn(&starter, "/bin/sh", &actions, &attributes, argv, environ) == 0) {
            word_ = ends[0];
            int status = 0;
            while (::waitpid(starter, &status, 0) < 0 && errno == EINTR) {
            }
        } else {
            ::close(ends[0]);
        }
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
    }
    // Before the maker removes the folder itself: a name made again later is never the reaper's.
    // Returns once the reaper has ended, so none outlives its folder.
    void keep() {
        if (word_ < 0) return;
        if (::send(word_, "\n", 1, MSG_NOSIGNAL) == 1) {
            char ignored = 0;
            while (::recv(word_, &ignored, 1, 0) < 0 && errno == EINTR) {
            }
        }
        ::close(word_);
        word_ = -1;
    }
    ~FolderReaper() { keep(); }
    FolderReaper(const FolderReaper&) = delete;
    FolderReaper& operator=(const FolderReaper&) = delete;

  private:
    int word_ = -1;
};

// The tests' one scratch folder: a fresh folder under the system's temporary folder, made by
// the system so that no two tests (or processes) share one, and removed with everything in it,
// also when the process ends without reaching the destructor.
class TempFolder {
  public:
    TempFolder() : path_(made_folder()), reaper_(path_) {}
    ~TempFolder() {
        reaper_.keep();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    static std::filesystem::path made_folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::filesystem::filesystem_error(
                "mkdtemp", pattern, std::error_code(errno, std::generic_category()));
        return pattern;
    }

    std::filesystem::path path_;
    FolderReaper reaper_;
};

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names in `folder` other than `except`: what a failed write may have left behind.
inline std::vector<std::string> other_entries(const std::filesystem::path& folder,
                                              std::string_view except) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name != except) names.push_back(name);
    }
    return names;
}

}  // namespace velmo::storage::testing
