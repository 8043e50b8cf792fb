#include "lib/shared_file.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "lib/file_io.h"
#include "lib/log.h"
#include "platform/user_folder.h"

namespace velmo::lib {
namespace {

// FNV-1a: stable across builds and runs, which a name that every process computes must be.
std::uint64_t content_hash(std::string_view bytes) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

void log_once(const std::string& text) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) log::warn(text);
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> shared_file_in(
    const std::filesystem::path& folder, std::string_view stem, std::string_view extension,
    std::string_view bytes) {
    auto path = folder / fmt::format("{}-{:016x}{}", stem, content_hash(bytes), extension);
    // Only this user writes here, and only whole files under their content's name: one of the
    // right size is that content. Anything else (a link, a folder, a cut file) is replaced.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        static_cast<std::size_t>(info.st_size) == bytes.size())
        return path;
    if (auto written = write_file_atomic(path, bytes); !written)
        return std::unexpected(written.error());
    return path;
}

std::optional<std::filesystem::path> shared_file(std::string_view stem, std::string_view extension,
                                                 std::string_view bytes) {
    auto folder = platform::prepare_shared_folder(platform::process_environment());
    if (!folder) {
        log_once("no shared folder for " + std::string(stem) + ": " + folder.error());
        return std::nullopt;
    }
    auto file = shared_file_in(*folder, stem, extension, bytes);
    if (!file) {
        log_once(fmt::format("cannot write {} in {}: {}", stem, folder->string(),
                             file.error().message()));
        return std::nullopt;
    }
    return *file;
}

}  // namespace velmo::lib
