/*
 * Reads data files as UTF-8 text and gives nothing when there is none to use. The overload for a
 * plain path only logs a failure; the one for a SequencedFile also moves the bad file away, or
 * blocks later saves when that fails.
 */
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

void SequencedFile::set_aside_unreadable(const std::string& reason) const {
    if (!path_) return;
    // save takes the same mutex, so no save can run between the failed move and the setting of
    // kept.
    std::lock_guard lock(cell_->mutex);
    if (auto moved = storage::set_aside_unreadable(*path_)) {
        lib::log::warn(path_->string() + " cannot be read (" + reason + "): kept as " +
                       moved->string());
        return;
    }
    // The cell is shared, so copies of this SequencedFile refuse to save as well.
    cell_->kept = true;
    lib::log::warn(path_->string() + " cannot be read (" + reason +
                   ") nor moved aside: it is left as it is and not saved over");
}

std::optional<std::string> read_utf8_file(const SequencedFile& file) {
    if (!file.path()) return std::nullopt;
    auto text = storage::read_record_file(*file.path());
    if (!text) {
        file.set_aside_unreadable(text.error().display());
        return std::nullopt;
    }
    // No error and no text: there is nothing to set aside.
    if (!*text) return std::nullopt;
    if (!storage::is_valid_utf8(**text)) {
        file.set_aside_unreadable("the file is not valid UTF-8");
        return std::nullopt;
    }
    return std::move(*text);
}

}  // namespace velmo::session_state
