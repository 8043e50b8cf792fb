/*
 * Prepares everything before the target is replaced: write_json_atomic creates the folder, renders
 * the document and hands the text to write_file_atomic, which wraps an error from lib as the I/O
 * variant.
 */
#include "storage/atomic_json.h"

#include "lib/file_io.h"

namespace velmo::storage {

std::filesystem::path temporary_path_for(const std::filesystem::path& target,
                                         std::uint64_t process_id, std::uint64_t nanoseconds) {
    return lib::temporary_path_for(target, process_id, nanoseconds);
}

std::expected<void, StorageError> write_file_atomic(const std::filesystem::path& target,
                                                    std::string_view bytes) {
    if (auto written = lib::write_file_atomic(target, bytes); !written)
        return std::unexpected(StorageError::io(written.error()));
    return {};
}

std::expected<void, StorageError> write_json_atomic(const std::filesystem::path& target,
                                                    const Json& document) {
    // A bare name such as "data.json" has an empty parent path, so there is no folder to create.
    if (const auto parent = target.parent_path(); !parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return std::unexpected(StorageError::io(ec));
    }
    // Rendered whole in memory, so a serialising error returns before any temporary file exists.
    auto text = to_pretty_json(document);
    if (!text) return std::unexpected(StorageError::json(text.error()));
    return write_file_atomic(target, *text);
}

}  // namespace velmo::storage
