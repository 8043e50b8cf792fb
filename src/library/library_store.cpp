/*
 * Keeps the favourites and the history in memory and applies the rules for changing them. User
 * changes set a flag in `dirty_`, which tells the owner what to write; mark_written clears it. The
 * store can be used before its files are loaded: finish_load later merges the loaded lists with
 * what was recorded meanwhile, sending history through push_history again. Keyword checks and
 * lookups share lower_text, so both sides must keep folding case the same way.
 */
#include "library/library_store.h"

#include <algorithm>
#include <unordered_set>

#include "db/driver/statement_log.h"
#include "db/sql/completion/char_class.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::library {

namespace {

using db::sql::completion::decode_at;

std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

}  // namespace

std::string lower_text(std::string_view text) {
    return db::sql::completion::unicode_lower(text);
}

// The flag goes down when the copy is taken, so a change made during the write raises it again and
// is not lost.
void LibraryStore::mark_written(bool history_list) {
    (history_list ? dirty_.history : dirty_.favorites) = false;
}

void LibraryStore::push_history(HistoryEntry entry) {
    if (entry.sql.size() > kMaxHistorySqlBytes) return;
    // Statements that carry passwords never reach the history or its file.
    if (db::driver::sql_log::contains_secret(entry.sql)) return;
    if (!history_.empty()) {
        auto& newest = history_.front();
        // Only the newest entry is compared: running A, A, B, A leaves A, B, A. The whole entry is
        // replaced, so time, duration, outcome and origin are those of the latest run.
        if (newest.connection_id == entry.connection_id && newest.database == entry.database &&
            newest.sql == entry.sql) {
            newest = std::move(entry);
            return;
        }
    }
    history_.insert(history_.begin(), std::move(entry));
    // The newest entry is at the front, so shrinking the list drops the oldest.
    if (history_.size() > kMaxHistoryEntries) history_.resize(kMaxHistoryEntries);
}

bool LibraryStore::record_history(HistoryEntry entry) {
    // A copy, because push_history may overwrite the front entry in place.
    const std::optional<HistoryEntry> before =
        history_.empty() ? std::nullopt : std::optional(history_.front());
    const auto count = history_.size();
    push_history(std::move(entry));
    // The size alone does not tell: a repeated statement replaces the front, and a full list has
    // 2000 entries before and after an insertion. Comparing the front entry as well catches both.
    // A dropped entry leaves size and front as they were.
    const bool unchanged = history_.empty()
                               ? !before
                               : count == history_.size() && before && *before == history_.front();
    if (unchanged) return false;
    dirty_.history = true;
    return true;
}

void LibraryStore::clear_history() {
    history_.clear();
    // finish_load then discards the loaded history but still keeps entries recorded after the
    // clear.
    if (!loaded_) history_cleared_while_loading_ = true;
    dirty_.history = true;
}

// All checks run before the first change, so a refused draft leaves the list and its dirty flag
// untouched.
std::expected<std::string, FavoriteError> LibraryStore::validate_favorite(
    const std::optional<std::string>& edit_id, const FavoriteDraft& draft) {
    const auto name = trimmed(draft.name);
    const auto sql = trimmed(draft.sql);
    if (name.empty() || sql.empty()) {
        return std::unexpected(
            FavoriteError{FavoriteError::Field::Form,
                          lib::i18n::translate("shell.query_library.empty_name_or_query")});
    }
    // The outer level carries a format error; a good result may still hold no keyword, when the
    // field was blank.
    auto keyword = check_keyword_format(draft.keyword);
    if (!keyword)
        return std::unexpected(FavoriteError{FavoriteError::Field::Keyword, keyword.error()});
    if (*keyword) {
        // A keyword is unique across all favourites, even those of different connections. The
        // favourite being edited is skipped, or it would clash with its own keyword.
        for (const auto& other : favorites_) {
            if (edit_id && other.id == *edit_id) continue;
            if (other.keyword == **keyword) {
                return std::unexpected(FavoriteError{
                    FavoriteError::Field::Keyword,
                    lib::i18n::translate("shell.query_library.keyword_already_used",
                                         {{"keyword", **keyword}, {"name", other.name}})});
            }
        }
    }
    auto folder = trimmed(draft.folder);
    const std::optional<std::string> folder_value =
        folder.empty() ? std::nullopt : std::optional(std::move(folder));
    const auto now = clock_.seconds();
    std::string id;
    // An edit id that is no longer in the list ends up at end(), and the draft is stored as a new
    // favourite with a new id.
    auto existing = edit_id ? std::find_if(favorites_.begin(), favorites_.end(),
                                           [&](const SavedQuery& f) { return f.id == *edit_id; })
                            : favorites_.end();
    if (existing != favorites_.end()) {
        existing->name = name;
        existing->sql = sql;
        existing->keyword = *keyword;
        existing->folder = folder_value;
        existing->connection_id = draft.connection_id;
        existing->updated_at = now;
        id = existing->id;
    } else {
        SavedQuery created;
        created.id = "q" + std::to_string(clock_.microseconds());
        created.name = name;
        created.sql = sql;
        created.connection_id = draft.connection_id;
        created.keyword = *keyword;
        created.folder = folder_value;
        created.created_at = now;
        created.updated_at = now;
        // Copied out before `created` is moved into the list.
        id = created.id;
        favorites_.push_back(std::move(created));
    }
    dirty_.favorites = true;
    return id;
}

bool LibraryStore::delete_favorite(std::string_view id) {
    const auto removed = std::erase_if(favorites_, [&](const SavedQuery& f) { return f.id == id; });
    if (removed == 0) return false;
    dirty_.favorites = true;
    return true;
}

void LibraryStore::finish_load(std::vector<HistoryEntry> loaded_history,
                               std::vector<SavedQuery> loaded_favorites) {
    auto recorded = std::move(history_);
    history_ =
        history_cleared_while_loading_ ? std::vector<HistoryEntry>{} : std::move(loaded_history);
    // Replayed oldest first, because push_history inserts at the front. With C, B recorded and A
    // loaded, B goes in first and then C, giving C, B, A. The size limit and the replacement of a
    // repeated statement apply here too.
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it) push_history(std::move(*it));

    std::unordered_set<std::string> loaded_ids;
    // The ids are collected before the loaded list is moved away. Where an id occurs in both lists
    // the loaded favourite wins; the others are appended behind the loaded ones.
    for (const auto& favorite : loaded_favorites) loaded_ids.insert(favorite.id);
    auto created = std::move(favorites_);
    favorites_ = std::move(loaded_favorites);
    for (auto& favorite : created) {
        if (!loaded_ids.contains(favorite.id)) favorites_.push_back(std::move(favorite));
    }
    loaded_ = true;
    history_cleared_while_loading_ = false;
}

std::expected<std::optional<std::string>, std::string> check_keyword_format(std::string_view text) {
    const auto trimmed_text = lib::trim_white_space(text);
    if (trimmed_text.empty()) return std::optional<std::string>{};
    auto keyword = lower_text(trimmed_text);
    // Only the first character may not be an ASCII digit: " Top_10 " gives "top_10", while "1top"
    // and "a b" are refused. Malformed UTF-8 is refused in the loop.
    bool valid = !(keyword.front() >= '0' && keyword.front() <= '9');
    for (std::size_t pos = 0; valid && pos < keyword.size();) {
        const auto decoded = decode_at(keyword, pos);
        valid = decoded.valid &&
                (decoded.code == U'_' || db::sql::completion::is_letter_or_digit(decoded.code));
        pos += decoded.length;
    }
    if (!valid)
        return std::unexpected(lib::i18n::translate("shell.query_store.invalid_keyword_format"));
    return std::optional(std::move(keyword));
}

// The result points into `favorites`, so it is valid only until that vector changes or is
// destroyed.
const SavedQuery* find_by_keyword(const std::vector<SavedQuery>& favorites, std::string_view text,
                                  const std::optional<std::string>& connection_id) {
    const auto key = lower_text(lib::trim_white_space(text));
    if (key.empty()) return nullptr;
    for (const auto& favorite : favorites) {
        if (favorite.keyword != key) continue;
        // Without a connection id, a favourite bound to a connection does not match.
        if (!favorite.connection_id ||
            (connection_id && *favorite.connection_id == *connection_id)) {
            return &favorite;
        }
    }
    return nullptr;
}

std::vector<std::string> folders(const std::vector<SavedQuery>& favorites) {
    std::vector<std::string> out;
    for (const auto& favorite : favorites) {
        if (favorite.folder && std::find(out.begin(), out.end(), *favorite.folder) == out.end()) {
            out.push_back(*favorite.folder);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return lower_text(a) < lower_text(b);
    });
    return out;
}

}  // namespace velmo::library
