#include "session_state/sequenced_file.h"

#include "lib/log.h"
#include "storage/json_text.h"
#include "storage/record_file.h"

namespace velmo::session_state {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = storage::read_record_file(path);
    if (text) {
        if (!*text || !storage::is_valid_utf8(**text)) return std::nullopt;
        return std::move(*text);
    }
    lib::log::warn("cannot read " + path.string() + ", using defaults: " + text.error().display());
    return std::nullopt;
}

}  // namespace velmo::session_state
