#pragma once

// Files that every process of this user shares, named by their content, for readers that take
// only a file (style sheets, TLS clients): "<stem>-<hash of the bytes><extension>" in the user's
// shared folder (platform/user_folder.h). The first process writes it whole and renames it into
// place, so another process reading meanwhile sees no part of it; later processes reuse it. A
// process that is killed leaves nothing of its own, and another content is another name, so an
// older drawing or bundle is never read for a newer one.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace velmo::lib {

// The file in the shared folder; nothing when there is none or the file cannot be written there
// (the first such failure is logged).
std::optional<std::filesystem::path> shared_file(std::string_view stem, std::string_view extension,
                                                 std::string_view bytes);

// The same in `folder`, which the caller has checked is the user's own.
std::expected<std::filesystem::path, std::error_code> shared_file_in(
    const std::filesystem::path& folder, std::string_view stem, std::string_view extension,
    std::string_view bytes);

}  // namespace velmo::lib
