#pragma once

// The name a transfer proposes for what it creates from a file: the file's stem.

#include <string>

namespace velmo::transfer {

// The stem of `path` (its last component without the final extension), white space removed at
// both ends; `fallback` when that leaves nothing.
std::string file_stem_or(const std::string& path, const std::string& fallback);

}  // namespace velmo::transfer
