/*
 * Turns bytes into a path that can be opened, giving back the earlier path when the same bytes
 * come again. process_file looks the content up under a lock, tries sealed_memory_file first and
 * falls back to file_in_process_folder. Only successes are remembered, so a failed request is
 * tried afresh the next time.
 */
#include "lib/process_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "lib/file_io.h"

namespace velmo::lib {
namespace {

// Made on first use with mkdtemp (mode 0700); removed, with its files, at a normal end.
class ProcessFolder {
  public:
    ProcessFolder() {
        std::error_code ignored;
        std::string pattern =
            (std::filesystem::temp_directory_path(ignored) / "velmo-XXXXXX").string();
        // mkdtemp replaces the X's in place. On failure path_ stays empty, which tells the
        // destructor to remove nothing and file_in_process_folder to give up.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ProcessFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

std::optional<std::filesystem::path> sealed_memory_file(std::string_view name,
                                                        std::string_view bytes) {
#ifdef __linux__
    const int fd = ::memfd_create(std::string(name).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return std::nullopt;
    const auto refuse = [fd] {
        ::close(fd);
        return std::nullopt;
    };
    // A write may take only part of the bytes, so the rest is offered again; an interrupted call
    // is simply repeated.
    for (std::string_view rest = bytes; !rest.empty();) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return refuse();
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Sealing has to follow the writes, which F_SEAL_WRITE would refuse; F_SEAL_SEAL then fixes
    // the set of seals itself.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        return refuse();
    // Readers open the path: without /proc (some sandboxes) it names nothing, or something else.
    std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    struct stat by_path {};
    struct stat by_fd {};
    if (::stat(path.c_str(), &by_path) != 0 || ::fstat(fd, &by_fd) != 0 ||
        by_path.st_dev != by_fd.st_dev || by_path.st_ino != by_fd.st_ino)
        return refuse();
    return path;  // the descriptor stays open for the life of the process
#else
    (void)name;
    (void)bytes;
    return std::nullopt;
#endif
}

std::optional<std::filesystem::path> file_in_process_folder(std::string_view name,
                                                            std::string_view bytes) {
    static const ProcessFolder folder;
    // Atomic because this function can be called directly, without process_file's lock.
    static std::atomic<unsigned> made{0};
    if (folder.path().empty()) return std::nullopt;
    // Numbered, so another content under the same name never replaces a file a reader holds.
    auto path = folder.path() / (std::to_string(made++) + "-" + std::string(name));
    if (!write_file_atomic(path, bytes)) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> process_file(std::string_view name, std::string_view bytes) {
    static std::mutex lock;
    static std::map<std::string, std::filesystem::path, std::less<>> made;
    // Held while the file is made too, so two threads asking for the same bytes cannot each create
    // one.
    const std::lock_guard guard(lock);
    // The key is the content alone: the same bytes under a second name return the file made under
    // the first.
    if (const auto found = made.find(bytes); found != made.end()) return found->second;
    auto path = sealed_memory_file(name, bytes);
    if (!path) path = file_in_process_folder(name, bytes);
    if (path) made.emplace(std::string(bytes), *path);
    return path;
}

}  // namespace velmo::lib
