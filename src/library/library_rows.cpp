/*
 * Turns the library's favourites and history into the rows a panel draws. favorite_rows filters by
 * connection and search, sorts by folder and hands the result to group_by_folder; history_rows
 * filters by search alone and keeps the list's order. Both expect search text that has been
 * through normalize_search. The functions keep no state, and the rows hold copies of their texts.
 */
#include "library/library_rows.h"

#include <algorithm>

#include "db/sql/completion/char_class.h"
#include "lib/fuzzy/search_fold.h"
#include "lib/i18n.h"
#include "lib/white_space.h"
#include "library/library_store.h"

namespace velmo::library {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
    return lib::search_holds(haystack, needle);
}

std::string connection_label(const std::map<std::string, std::string>& names,
                             const std::string& id) {
    const auto it = names.find(id);
    return it != names.end() ? it->second
                             : lib::i18n::translate("shell.library_panel.deleted_connection");
}

}  // namespace

// Trimming means that typing blanks alone gives an empty search, which lets every entry through
// the text filter.
std::string normalize_search(std::string_view typed) {
    return lib::search_fold(lib::trim_white_space(typed));
}

// The first pass collapses blanks, the second counts decoded characters, so the cut falls between
// characters and not inside a multi-byte one. "  SELECT\n  1 " becomes "SELECT 1", and with
// max_chars 3 it becomes "SEL…".
std::string sql_preview(std::string_view sql, std::size_t max_chars) {
    std::string joined;
    std::size_t pos = 0;
    bool pending_blank = false;
    while (pos < sql.size()) {
        if (const auto blank = lib::white_space_length_at(sql, pos)) {
            // The blank is written only when a further character follows, which drops trailing
            // white space; the test on `joined` drops leading white space.
            pending_blank = !joined.empty();
            pos += blank;
            continue;
        }
        if (pending_blank) joined += ' ';
        pending_blank = false;
        const auto decoded = db::sql::completion::decode_at(sql, pos);
        joined.append(sql.substr(pos, decoded.length));
        pos += decoded.length;
    }
    std::size_t chars = 0;
    for (std::size_t at = 0; at < joined.size();) {
        // Tested before the next character is counted, so a text of exactly max_chars characters
        // comes back whole. The ellipsis comes on top of max_chars.
        if (chars == max_chars) return joined.substr(0, at) + "\xE2\x80\xA6";
        at += db::sql::completion::decode_at(joined, at).length;
        ++chars;
    }
    return joined;
}

bool favorite_matches(std::string_view search, const SavedQuery& favorite) {
    if (search.empty()) return true;
    return contains(favorite.name, search) || contains(favorite.sql, search) ||
           (favorite.keyword && contains(*favorite.keyword, search));
}

std::string format_relative_time(std::uint64_t now, std::uint64_t then) {
    // Both times are unsigned, so a plain subtraction would wrap to a huge age when `then` lies
    // ahead of `now`.
    const std::uint64_t s = now >= then ? now - then : 0;
    struct Range {
        std::uint64_t below;
        const char* key;
        std::uint64_t unit;
    };
    // Must stay in ascending order of `below`, because the first range the age falls under is
    // taken. An age of 150 seconds passes 60 and 120, stops at 3600 and gives a count of 150 / 60
    // = 2.
    static constexpr Range kRanges[] = {
        {60, "shell.library_panel.timestamp_just_now", 0},
        {120, "shell.library_panel.minutes_ago_one", 60},
        {3600, "shell.library_panel.minutes_ago_other", 60},
        {7200, "shell.library_panel.hours_ago_one", 3600},
        {86400, "shell.library_panel.hours_ago_other", 3600},
        {172800, "shell.library_panel.days_ago_one", 86400},
        {UINT64_MAX, "shell.library_panel.days_ago_other", 86400},
    };
    const auto* range = std::begin(kRanges);
    while (s >= range->below && range + 1 != std::end(kRanges)) ++range;
    // Unit 0 marks the text without a count and has to return before the division.
    if (range->unit == 0) return lib::i18n::translate(range->key);
    return lib::i18n::translate(range->key, {{"count", s / range->unit}});
}

std::vector<LibraryRow> favorite_rows(const std::vector<SavedQuery>& favorites,
                                      const std::optional<std::string>& connection_id,
                                      std::string_view search) {
    std::vector<LibraryRow> rows;
    for (const auto& favorite : favorites) {
        // With no connection given, just the favourites that serve every connection remain.
        if (favorite.connection_id && (!connection_id || *favorite.connection_id != *connection_id))
            continue;
        if (!favorite_matches(search, favorite)) continue;
        LibraryRow row;
        row.id = favorite.id;
        row.sql = favorite.sql;
        row.folder = favorite.folder;
        row.keyword = favorite.keyword;
        row.title = favorite.name;
        row.subtitle = sql_preview(favorite.sql, 80);
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const LibraryRow& a, const LibraryRow& b) {
        if (!a.folder || !b.folder) return !a.folder && b.folder;
        return lower_text(*a.folder) < lower_text(*b.folder);
    });
    return group_by_folder(std::move(rows));
}

std::vector<LibraryRow> history_rows(const std::vector<HistoryEntry>& history,
                                     const std::map<std::string, std::string>& connection_names,
                                     std::string_view search, std::uint64_t now) {
    std::vector<LibraryRow> rows;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const auto& entry = history[i];
        if (!search.empty() && !contains(entry.sql, search)) continue;
        LibraryRow row;
        // Skipped entries are counted too, so the id indexes the unfiltered history. It fits this
        // state of the list only: an insertion at the front shifts the positions.
        row.id = std::to_string(i);
        row.sql = entry.sql;
        row.title = sql_preview(entry.sql, 120);
        row.subtitle = connection_label(connection_names, entry.connection_id) + " \xC2\xB7 " +
                       entry.database + " \xC2\xB7 " + std::to_string(entry.elapsed_ms) + " ms";
        row.time = format_relative_time(now, entry.executed_at);
        row.failed = !entry.ok;
        if (const auto* ai = std::get_if<AiOrigin>(&entry.origin)) {
            row.ai_client = ai->client;
            // Relies on Approved being 0 and Auto being 1; without a recorded approval the row
            // keeps its default of 2.
            if (ai->change) row.change_approval = static_cast<std::uint8_t>(*ai->change);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool shows_folder_headers(const std::vector<LibraryRow>& rows) {
    return std::any_of(rows.begin(), rows.end(),
                       [](const LibraryRow& r) { return r.folder.has_value(); });
}

// Folders Work, work, Work come out as Work, Work, work. Rows without a folder compare equal and
// form one group.
std::vector<LibraryRow> group_by_folder(std::vector<LibraryRow> rows) {
    // Texts that differ only in letter case sort together but form groups of their own: pull each
    // group's later rows up behind its first one.
    std::vector<LibraryRow> out;
    out.reserve(rows.size());
    std::vector<bool> taken(rows.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (taken[i]) continue;
        // A copy, because the inner loop moves rows[i] out first and still compares the later rows
        // with its folder.
        const auto folder = rows[i].folder;
        for (std::size_t j = i; j < rows.size(); ++j) {
            if (!taken[j] && rows[j].folder == folder) {
                taken[j] = true;
                out.push_back(std::move(rows[j]));
            }
        }
    }
    return out;
}

}  // namespace velmo::library
