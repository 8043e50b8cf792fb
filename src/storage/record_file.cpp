/*
 * Reads a stored record and renames an unreadable one out of the way, turning failures of either
 * step into StorageError values.
 */
#include "storage/record_file.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

#include "lib/file_io.h"

namespace velmo::storage {

namespace {

// Code 0 would mean success, so it is replaced by EIO.
StorageError io_error(int code) {
    return StorageError::io(std::error_code(code != 0 ? code : EIO, std::system_category()));
}

}  // namespace

std::expected<std::optional<std::string>, StorageError> read_record_file(
    const std::filesystem::path& path) {
    auto text = lib::read_regular_file(path);
    if (text) return std::move(*text);
    const auto& error = text.error();
    // Without a system code there is nothing to translate, so the message names the file, without
    // its folder.
    if (error.not_regular && !error.code)
        return std::unexpected(
            StorageError::io(path.filename().string() + " is not a regular file"));
    return std::unexpected(StorageError::io(error.code));
}

std::expected<std::filesystem::path, StorageError> set_aside_unreadable(
    const std::filesystem::path& file) {
    // Tries ".bak", then ".bak.1" up to ".bak.999"; when all are taken the result is EEXIST.
    for (int n = 0; n < 1000; ++n) {
        auto target = file;
        target += n == 0 ? std::string(".bak") : ".bak." + std::to_string(n);
        // No replacing: an earlier copy stays, and a name taken meanwhile is skipped.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        // Just a taken name is worth another try; other errors end the search at once.
        if (errno != EEXIST) return std::unexpected(io_error(errno));
    }
    return std::unexpected(io_error(EEXIST));
}

}  // namespace velmo::storage
