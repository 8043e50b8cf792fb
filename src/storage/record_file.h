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

// A stored file that exists but could not be read is moved out of the way before anything is
// saved over it: to "<name>.bak", or "<name>.bak.N" (the first free N from 1) when that is taken,
// never over an earlier copy. The new path, or the error when it could not be moved (the caller
// must then leave the file alone).
std::expected<std::filesystem::path, StorageError> set_aside_unreadable(
    const std::filesystem::path& file);

}  // namespace velmo::storage
