/*
 * Puts fuzz input on disk in a temporary folder that is created on first use and shared by every
 * later call, so writing the same name again replaces the earlier file.
 */
#pragma once

// One scratch folder per fuzzing process, for the readers that take a path.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace velmo::fuzz {

inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmo-fuzz-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so the string must be mutable and holds the real
        // folder name afterwards.
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline std::filesystem::path write_scratch(std::string_view name, std::string_view bytes) {
    const auto path = scratch_folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace velmo::fuzz
