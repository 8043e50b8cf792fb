/*
 * Turns editor text into a favourite's draft, counts lines and characters, and maps a database
 * kind to a dialect number and that number to a name. The functions keep no state; the last two
 * are tied by their numbers, which index the name table.
 */
#include "library/favorite_draft.h"

#include <algorithm>

#include "db/sql/completion/char_class.h"
#include "lib/white_space.h"
#include "library/library_rows.h"

namespace velmo::library {

std::optional<FavoriteDraft> draft_from_editor_text(
    std::string_view text, const std::optional<std::string>& connection_id) {
    const auto sql = lib::trim_white_space(text);
    if (sql.empty()) return std::nullopt;
    FavoriteDraft draft;
    draft.sql = std::string(sql);
    // The one-line preview cut without its ellipsis.
    auto name = sql_preview(sql, kDraftNameChars);
    static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
    // An ellipsis is dropped only where the cut added it: text short enough to fit, whose own last
    // character is an ellipsis, gives the same preview both times and keeps it.
    if (sql_preview(sql, SIZE_MAX) != name && name.ends_with(kEllipsis)) {
        name.resize(name.size() - kEllipsis.size());
    }
    draft.name = std::move(name);
    draft.connection_id = connection_id;
    return draft;
}

TextCount count_text(std::string_view text) {
    TextCount count;
    if (text.empty()) return count;
    count.lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // `a\nb` has one line feed and counts 2 lines; `a\n` counts 1.
    if (text.back() != '\n') ++count.lines;
    for (std::size_t pos = 0; pos < text.size(); ++count.characters) {
        pos += db::sql::completion::decode_at(text, pos).length;
    }
    return count;
}

std::uint8_t formatting_dialect(storage::DbKind kind) {
    using K = storage::DbKind;
    switch (kind) {
        case K::MySql:
        case K::MariaDb:
        case K::TiDb:
            return 0;
        case K::Postgres:
        case K::CockroachDb:
            return 1;
        case K::Sqlite:
            return 2;
        case K::DuckDb:
            return 3;
        case K::ClickHouse:
            return 4;
        case K::SqlServer:
            return 5;
        default:
            return kNoFormatting;
    }
}

std::string_view dialect_name(std::uint8_t dialect) {
    // In the order of the numbers `formatting_dialect` returns; 255 lies past the end and gives
    // the empty name.
    static constexpr std::string_view kNames[] = {"MySQL",  "PostgreSQL", "SQLite",
                                                  "DuckDB", "ClickHouse", "SQL Server"};
    return dialect < std::size(kNames) ? kNames[dialect] : std::string_view{};
}

}  // namespace velmo::library
