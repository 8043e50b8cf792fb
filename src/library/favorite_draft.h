#pragma once

// The favourite form's rules that need no window: the draft that saving from a query tab starts
// with, the line and character count under the SQL, and the formatting dialect of a connection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "library/library_store.h"
#include "storage/connection_record.h"

namespace velmo::library {

inline constexpr std::size_t kDraftNameChars = 40;
inline constexpr std::uint8_t kNoFormatting = 255;

// The editor's text (its selection when there is one) trimmed as the SQL, and its first forty
// characters with white-space runs made single blanks as the name. None for blank text.
std::optional<FavoriteDraft> draft_from_editor_text(
    std::string_view text, const std::optional<std::string>& connection_id);

struct TextCount {
    std::size_t lines = 0;
    std::size_t characters = 0;
};
// Lines: line feeds, plus one unless the text ends with one; 0 for the empty text.
TextCount count_text(std::string_view text);

// MySQL family 0, PostgreSQL family 1, SQLite 2, DuckDB 3, ClickHouse 4, SQL Server 5, and
// kNoFormatting for the engines without SQL formatting.
std::uint8_t formatting_dialect(storage::DbKind kind);
// "MySQL", "PostgreSQL", ...; empty for kNoFormatting.
std::string_view dialect_name(std::uint8_t dialect);

}  // namespace velmo::library
