#pragma once

// Every data file is replaced whole: written to a temporary file beside the target, flushed to
// disk and renamed over it, so a reader sees the old file or the new one and a failure leaves the
// old one as it was.

#include <concepts>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <string_view>
#include <type_traits>

#include "storage/json_text.h"
#include "storage/storage_error.h"

namespace velmo::storage {

// Every whole-file write of the program: `bytes` to a temporary file beside `target`, flushed and
// renamed over it (the folder must exist). Errors: the I/O variant. On failure (a full disk, a
// quota) no temporary file is left behind and the target keeps its old content.
std::expected<void, StorageError> write_file_atomic(const std::filesystem::path& target,
                                                    std::string_view bytes);

// Writes `document` as pretty JSON (see to_pretty_json) to `target`, creating missing folders.
// Errors: the I/O variant (folder, temporary file, write, flush, rename) or the JSON variant
// (text that cannot be serialised). On failure no temporary file is left behind and the target
// keeps its old content.
std::expected<void, StorageError> write_json_atomic(const std::filesystem::path& target,
                                                    const Json& document);

// Any record with an ADL `void to_json(velmo::storage::Json&, const Record&)`; the key order in the
// file is the order that function writes. An exception it throws becomes the JSON variant.
template <class Record>
requires(!std::same_as<std::remove_cvref_t<Record>, Json>)
    std::expected<void, StorageError> write_json_atomic(const std::filesystem::path& target,
                                                        const Record& record) {
    Json document;
    try {
        to_json(document, record);
    } catch (const std::exception& e) {
        return std::unexpected(StorageError::json(e.what()));
    }
    return write_json_atomic(target, document);
}

// The temporary file used while `target` is written: "<name>.tmp.<pid>.<nanoseconds>" in the
// target's folder ("." without one); "data.json" stands in for a name that is missing or not
// valid UTF-8.
std::filesystem::path temporary_path_for(const std::filesystem::path& target,
                                         std::uint64_t process_id, std::uint64_t nanoseconds);

}  // namespace velmo::storage
