#pragma once

// The one way the stored records are read from disk. A record path that is a folder, a FIFO or
// any other non-regular file, or that cannot be read, gives a clear error instead of an exception
// or a read that never returns. Callers check the text's encoding themselves.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "storage/storage_error.h"

namespace velmo::storage {

// The whole text; none when nothing is at the path (or a folder on the way is a file).
std::expected<std::optional<std::string>, StorageError> read_record_file(
    const std::filesystem::path& path);

}  // namespace velmo::storage
