#pragma once

// Reading and writing "favorites.json" and "history.json" in the data folder. A file that does
// not parse is moved aside to "<name>.json.bak" and the list starts empty. A file that exists but
// cannot be read, or is not UTF-8, is moved aside the same way before anything can overwrite it;
// when even that move fails, the list is marked as not to be saved this run. Both cases are
// reported so the user can be told.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/records.h"
#include "storage/storage_error.h"

namespace velmo::library {

inline constexpr const char* kFavoritesFile = "favorites.json";
inline constexpr const char* kHistoryFile = "history.json";

// What happened to a file that exists but could not be read as text.
struct UnreadableFile {
    std::filesystem::path file;
    std::optional<std::filesystem::path> kept_as;  // none: the move failed too
    std::string reason;
};

template <class Record>
struct LoadedList {
    std::vector<Record> items;
    // Set for a file that could not be read; with no `kept_as`, saving this list would destroy
    // the user's file, so the store keeps it in memory only.
    std::optional<UnreadableFile> unreadable;
};

LoadedList<SavedQuery> load_favorites(const std::optional<std::filesystem::path>& data_dir);
// Entries whose statement is longer than kMaxHistorySqlBytes are dropped.
LoadedList<HistoryEntry> load_history(const std::optional<std::filesystem::path>& data_dir);

// Without a data folder nothing is written. The file is replaced whole (temporary file, flush,
// rename), so a reader always finds the old or the new list.
std::expected<void, storage::StorageError> save_favorites_file(
    const std::optional<std::filesystem::path>& data_dir, const std::vector<SavedQuery>& favorites);
std::expected<void, storage::StorageError> save_history_file(
    const std::optional<std::filesystem::path>& data_dir, const std::vector<HistoryEntry>& history);

// "favorites.json.bak" beside "favorites.json".
std::filesystem::path backup_path(const std::filesystem::path& file);

}  // namespace velmo::library
