#pragma once

// The program's two ways to touch a whole file. Reading never blocks and never throws: a folder,
// a FIFO, a socket or a device where a file should be is an error, not a read that never returns.
// Writing replaces the target whole: a temporary file beside it, flushed and renamed over it, so a
// failure (a full disk, a quota) leaves the old file as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace velmo::lib {

// Why a file could not be read: the system's error, or a path that is not a regular file (a
// folder has the code EISDIR; a FIFO, socket or device has no code).
struct FileReadError {
    std::error_code code;
    bool not_regular = false;

    // "<path>: <system text>", or "<name> is not a regular file".
    std::string describe(const std::filesystem::path& path) const;
    // The system's text alone; for a path that is not a regular file, `describe`.
    std::string reason(const std::filesystem::path& path) const;
};

// A descriptor open for reading (the caller closes it), for readers that stream a large file.
// Errors as read_regular_file's; nothing at the path is ENOENT.
std::expected<int, FileReadError> open_regular_file(const std::filesystem::path& path);

// Up to `capacity` bytes of `fd`, from `offset` without moving the descriptor's own offset, or from
// that offset when none is given; 0 at the end. A read a signal broke is made again.
std::expected<std::size_t, std::error_code> read_some(int fd, char* buffer, std::size_t capacity,
                                                      std::optional<std::uint64_t> offset = {});

// The whole file; none when nothing is at the path (or a folder on the way is a file).
std::expected<std::optional<std::string>, FileReadError> read_regular_file(
    const std::filesystem::path& path);

// The whole file, where nothing at the path is an error too (ENOENT).
std::expected<std::string, FileReadError> read_existing_file(const std::filesystem::path& path);

// "<name>.tmp.<pid>.<ns>" beside `target` ("data.json" when the name is empty or not UTF-8).
std::filesystem::path temporary_path_for(const std::filesystem::path& target,
                                         std::uint64_t process_id, std::uint64_t nanoseconds);

// `bytes` to a new temporary file beside `target` (the folder must exist), flushed and renamed
// over it; a file replaced keeps its permissions. On failure no temporary file is left and the
// target keeps its old content.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes);
// The same through the given temporary file, which must be beside `target` and unique.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                       std::string_view bytes,
                                                       const std::filesystem::path& temporary);

}  // namespace velmo::lib
