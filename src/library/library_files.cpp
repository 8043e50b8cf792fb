/*
 * Reads the favourites and the history from JSON lists in the data directory and writes them back,
 * with one template for each direction and a converter per record type. A load takes the whole
 * file or none of it: one that cannot be read is moved aside if possible and reported in
 * `unreadable`, with no items. Without a data directory, loads give empty lists and saves succeed
 * without writing.
 */
#include "library/library_files.h"

#include <system_error>

#include "lib/utf8.h"
#include "lib/white_space.h"
#include "storage/atomic_json.h"
#include "storage/json_text.h"
#include "storage/record_file.h"

namespace velmo::library {

namespace {

// What could not be read is kept where the user finds it; when it cannot be moved, the list
// stays in memory only (no `kept_as`), so no save destroys it.
template <class Record>
LoadedList<Record> kept_aside(const std::filesystem::path& file, std::string reason) {
    LoadedList<Record> out;
    UnreadableFile unreadable{file, std::nullopt, std::move(reason)};
    if (auto moved = storage::set_aside_unreadable(file)) {
        unreadable.kept_as = std::move(*moved);
    } else {
        // The first reason stays in front, so both failures are reported.
        unreadable.reason += "; it could not be moved aside: " + moved.error().display();
    }
    out.unreadable = std::move(unreadable);
    return out;
}

template <class Record, class Read>
LoadedList<Record> load_list(const std::optional<std::filesystem::path>& data_dir, const char* name,
                             Read read_record) {
    LoadedList<Record> out;
    if (!data_dir) return out;
    const auto file = *data_dir / name;
    auto text = storage::read_record_file(file);
    std::optional<std::string> unreadable_reason;
    // Three outcomes: an error, no file, which is an ordinary empty list, and text, which must be
    // UTF-8 before it is parsed.
    if (!text) {
        unreadable_reason = text.error().display();
    } else if (!*text) {
        return out;  // no file yet
    } else if (!lib::is_valid_utf8(**text)) {
        unreadable_reason = "the file is not valid UTF-8";
    }
    if (unreadable_reason) return kept_aside<Record>(file, std::move(*unreadable_reason));
    // Checked before parsing, as blank text is no JSON and would send an empty file aside as
    // unreadable.
    if (lib::is_blank(**text)) return out;
    auto document = storage::parse_json_keeping_duplicates(**text);
    if (!document || !document->is_array())
        return kept_aside<Record>(file, "the file is not a JSON list");
    std::vector<Record> items;
    items.reserve(document->size());
    for (const auto& value : *document) {
        auto record = read_record(value);
        // One bad entry gives up the whole list, since loading the rest and saving it would drop
        // that entry from the file.
        if (!record) return kept_aside<Record>(file, "an entry cannot be read");
        items.push_back(std::move(*record));
    }
    out.items = std::move(items);
    return out;
}

template <class Record, class Write>
std::expected<void, storage::StorageError> save_list(
    const std::optional<std::filesystem::path>& data_dir, const char* name,
    const std::vector<Record>& items, Write write_record) {
    if (!data_dir) return {};
    storage::Json document = storage::Json::array();
    for (const auto& item : items) document.push_back(write_record(item));
    return storage::write_json_atomic(*data_dir / name, document);
}

}  // namespace

std::filesystem::path backup_path(const std::filesystem::path& file) {
    auto out = file;
    // Appended to the whole name, so `a.json` becomes `a.json.bak` and keeps its own extension.
    out += ".bak";
    return out;
}

LoadedList<SavedQuery> load_favorites(const std::optional<std::filesystem::path>& data_dir) {
    return load_list<SavedQuery>(data_dir, kFavoritesFile, favorite_from_json);
}

LoadedList<HistoryEntry> load_history(const std::optional<std::filesystem::path>& data_dir) {
    auto out = load_list<HistoryEntry>(data_dir, kHistoryFile, history_entry_from_json);
    // Drops entries over the size limit, in bytes, from memory; the file keeps them until the list
    // is next saved. One exactly at the limit stays.
    std::erase_if(out.items,
                  [](const HistoryEntry& entry) { return entry.sql.size() > kMaxHistorySqlBytes; });
    return out;
}

std::expected<void, storage::StorageError> save_favorites_file(
    const std::optional<std::filesystem::path>& data_dir,
    const std::vector<SavedQuery>& favorites) {
    return save_list(data_dir, kFavoritesFile, favorites, favorite_to_json);
}

std::expected<void, storage::StorageError> save_history_file(
    const std::optional<std::filesystem::path>& data_dir,
    const std::vector<HistoryEntry>& history) {
    return save_list(data_dir, kHistoryFile, history, history_entry_to_json);
}

}  // namespace velmo::library
