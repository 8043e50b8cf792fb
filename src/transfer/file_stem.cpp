#include "transfer/file_stem.h"

#include <filesystem>

#include "lib/white_space.h"

namespace velmo::transfer {

std::string file_stem_or(const std::string& path, const std::string& fallback) {
    const std::string stem = std::filesystem::path(path).stem().string();
    const auto trimmed = lib::trim_white_space(stem);
    return trimmed.empty() ? fallback : std::string(trimmed);
}

}  // namespace velmo::transfer
