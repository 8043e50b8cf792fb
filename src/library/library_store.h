#pragma once

// The query library's lists and every rule that changes them, without threads or timers: the
// history insertion rule, favourites checked and stored, keywords, folders, and the merge of the
// start-up load with what changed while it ran. The UI entity around it schedules the loads and
// the delayed saves and tells the views.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/records.h"

namespace velmo::library {

inline constexpr std::size_t kMaxHistoryEntries = 2000;

struct FavoriteDraft {
    std::string name;
    std::string sql;
    std::string keyword;
    std::string folder;
    std::optional<std::string> connection_id;  // none: every connection
};

struct FavoriteError {
    enum class Field : std::uint8_t { Keyword, Form };
    Field field = Field::Form;
    std::string message;  // translated
};

// Which lists changed and must be written.
struct DirtyLists {
    bool history = false;
    bool favorites = false;
};

struct Clock {
    std::function<std::uint64_t()> seconds = now_seconds;
    std::function<std::uint64_t()> microseconds = now_microseconds;
};

class LibraryStore {
  public:
    explicit LibraryStore(Clock clock = {}) : clock_(std::move(clock)) {}

    const std::vector<HistoryEntry>& history() const { return history_; }
    const std::vector<SavedQuery>& favorites() const { return favorites_; }
    bool loaded() const { return loaded_; }
    const DirtyLists& dirty() const { return dirty_; }
    // Called when a list has been copied for writing.
    void mark_written(bool history_list);

    // The insertion rule alone: drops over-long statements and ones holding a secret, replaces the
    // newest entry when connection, database and text are the same, else inserts at the front and
    // cuts to kMaxHistoryEntries.
    void push_history(HistoryEntry entry);
    // push_history; true when the history changed (then it is marked dirty).
    bool record_history(HistoryEntry entry);
    // Empties the history and marks it dirty, even when it was empty. While the start-up load
    // runs, the clear is remembered so the loaded entries do not come back.
    void clear_history();

    // Checks the draft; on success adds or updates the favourite, marks the list dirty and gives
    // its id.
    std::expected<std::string, FavoriteError> validate_favorite(
        const std::optional<std::string>& edit_id, const FavoriteDraft& draft);
    // Removes every favourite with the id; true (and dirty) when one was removed.
    bool delete_favorite(std::string_view id);

    // Merges the start-up load with what changed meanwhile and marks the store loaded. The lists
    // that must be written afterwards are the dirty ones.
    void finish_load(std::vector<HistoryEntry> loaded_history,
                     std::vector<SavedQuery> loaded_favorites);

  private:
    Clock clock_;
    std::vector<HistoryEntry> history_;
    std::vector<SavedQuery> favorites_;
    bool loaded_ = false;
    bool history_cleared_while_loading_ = false;
    DirtyLists dirty_;
};

// The normalised keyword (none for blank text) or the translated format error.
std::expected<std::optional<std::string>, std::string> check_keyword_format(std::string_view text);

// The first favourite in list order whose keyword is the trimmed, lower-cased text and that
// serves the connection (or every connection, when no id is given).
const SavedQuery* find_by_keyword(const std::vector<SavedQuery>& favorites, std::string_view text,
                                  const std::optional<std::string>& connection_id);

// The distinct folder texts, sorted by their lower-cased text (stable, case variants separate).
std::vector<std::string> folders(const std::vector<SavedQuery>& favorites);

// Unicode lower case of UTF-8 text.
std::string lower_text(std::string_view text);

}  // namespace velmo::library
