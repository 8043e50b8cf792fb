#pragma once

// What the Favorites and History panels list: one row per favourite or history entry, rebuilt
// from the library's lists on every redraw, filtered by the panel's search text and its
// connection, and the texts of each row (previews, relative times, connection labels).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/records.h"

namespace velmo::library {

enum class LibraryKind : std::uint8_t { Favorites = 0, History = 1 };

struct LibraryRow {
    std::string id;  // favourite id, or the entry's position in the whole history
    std::string sql;
    std::optional<std::string> folder;
    std::optional<std::string> ai_client;
    std::string title;
    std::string subtitle;
    std::optional<std::string> time;
    std::optional<std::string> keyword;
    bool failed = false;
    std::uint8_t change_approval = 2;  // 0 approved, 1 auto, 2 none
};

// The search text as the panel keeps it: trimmed and lower-cased.
std::string normalize_search(std::string_view typed);

// White-space runs become one blank, ends trimmed; cut to `max_chars` characters with "…".
std::string sql_preview(std::string_view sql, std::size_t max_chars);

// True when `search` (normalised) is empty or occurs in the name, the SQL or the keyword.
bool favorite_matches(std::string_view search, const SavedQuery& favorite);

// "Just now", "3 minutes ago", ... "365 days ago"; a time in the future counts as now.
std::string format_relative_time(std::uint64_t now, std::uint64_t then);

// The favourites the panel of `connection_id` lists, sorted by folder (no folder first).
std::vector<LibraryRow> favorite_rows(const std::vector<SavedQuery>& favorites,
                                      const std::optional<std::string>& connection_id,
                                      std::string_view search);

// Every history entry whose SQL holds `search`, of every connection.
std::vector<LibraryRow> history_rows(const std::vector<HistoryEntry>& history,
                                     const std::map<std::string, std::string>& connection_names,
                                     std::string_view search, std::uint64_t now);

// Whether the favourites list shows folder headers (some row has a folder), and where each
// header goes: the group of a row starts where its folder text differs from the row before.
bool shows_folder_headers(const std::vector<LibraryRow>& rows);

// The rows grouped by exact folder text: each group stands where its first row stood.
std::vector<LibraryRow> group_by_folder(std::vector<LibraryRow> rows);

}  // namespace velmo::library
