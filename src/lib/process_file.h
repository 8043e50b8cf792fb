#pragma once

// Files of this process alone, for readers that take only a path (style sheet images, the TLS
// clients' roots). On Linux a sealed memory file named /proc/self/fd/N: no folder holds it, so
// nothing is left however the process ends, no one can swap or change it, and it lasts as long as
// the process. Elsewhere a file in a folder of this process that only this user can enter,
// removed when the process ends normally.

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmo::lib {

// A file holding exactly `bytes`, the same one for the same bytes for the whole process; `name`
// tells files apart where they are listed (the descriptor's name, the file's name). None when
// neither form can be made.
std::optional<std::filesystem::path> process_file(std::string_view name, std::string_view bytes);

// The two forms on their own: none where the form is missing or fails. Each call makes a new file.
std::optional<std::filesystem::path> sealed_memory_file(std::string_view name,
                                                        std::string_view bytes);
std::optional<std::filesystem::path> file_in_process_folder(std::string_view name,
                                                            std::string_view bytes);

}  // namespace velmo::lib
