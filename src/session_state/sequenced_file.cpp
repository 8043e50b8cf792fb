#include "session_state/sequenced_file.h"

#include <fstream>
#include <iterator>

#include "storage/json_text.h"

namespace velmo::session_state {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !storage::is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace velmo::session_state
