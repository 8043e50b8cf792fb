#pragma once

// What the details panel shows, decided without a window: the row's JSON text, how each field
// edits (read-only, large editor, inline, choice list), the value, type and copy texts of a field,
// folding, the field search, and the tiles and rows of a table's sizes and statistics.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/table_catalog.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/row_detail.h"

namespace velmo::ui::content::details {

using db::driver::CellValue;
using grid::RowDetailField;

// The JSON page and Copy JSON cut the shown text here (characters, not bytes).
inline constexpr std::size_t kJsonDisplayChars = 20000;
// A read-only value longer than this is shown cut.
inline constexpr std::size_t kValueDisplayChars = 20000;
// Text longer than this goes to the large editor.
inline constexpr std::size_t kInlineTextChars = 10000;

// "{\n  \"a\": 1,\n  \"b\": null\n}", leaving out the fields that take their default; "{}" when
// none is left.
std::string row_json_text(const std::vector<RowDetailField>& fields);
// The same as Copy JSON puts it on the clipboard: each value as the JSON export writes one of its
// column in `source`, the grid the row comes from, whose engine and column types are there
// before the table's structure is (bytes handed over as text in hex); or the refusal where a
// value has no JSON text that gives it back.
std::expected<std::string, std::string> row_json_copy(const std::vector<RowDetailField>& fields,
                                                      const grid::GridState& source);

enum class FieldValueMode : std::uint8_t { ReadOnly = 0, Large = 1, Inline = 2, Enum = 3 };
// `being_edited`: the field's edit is in progress, so it keeps its inline editor however long or
// JSON-like its text becomes.
FieldValueMode field_value_mode(bool row_editable, const RowDetailField& field, bool being_edited);

// The editor's text of a value: "" for NULL, JSON indented, bytes as hex, numbers in decimal.
std::string cell_edit_text(const CellValue& value);
// The editor's text differs from the value the edit started from (none: the DEFAULT marker).
bool edit_text_differs(const std::optional<CellValue>& initial, std::string_view text);
// The placeholder of an inline editor: "DEFAULT", "NULL", "EMPTY", the absent hint or "".
std::string editor_placeholder(const std::optional<CellValue>& value);

struct ValueText {
    std::string text;
    bool muted = false;
};
// The read-only value area's text: markers muted, long text cut.
ValueText value_area_text(const std::optional<CellValue>& value);
// What Copy value puts on the clipboard; also the label of a choice field's button.
std::string value_copy_text(const CellValue& value);
std::string enum_button_label(const std::optional<CellValue>& value);
// The header's type text: the short type name, " · PK" for a key column.
std::string type_label(std::string_view short_type, bool primary_key);

// 7 lines or more, or 241 characters or more.
bool foldable(std::string_view shown);

// The search text as the panel keeps it: trimmed and lower-cased.
std::string search_query(std::string_view typed);
bool field_matches(std::string_view field_name, std::string_view query);

// The lines of a text with their leading white space in bytes; a final line feed starts no line.
struct IndentedLine {
    std::size_t indent = 0;
    std::string text;
};
std::vector<IndentedLine> indented_lines(std::string_view text);

// One choice of a choice field's menu; none is the NULL item.
struct EnumItem {
    std::optional<std::string> value;
    bool selected = false;
};
// The permitted values, then NULL (never selected); a separator goes before NULL.
std::vector<EnumItem> enum_menu_items(const std::vector<std::string>& choices,
                                      const std::optional<CellValue>& current);

using Pair = std::pair<std::string, std::string>;
struct TableStatistics {
    std::vector<Pair> tiles;  // always four
    std::vector<Pair> rows;
};
// The tiles and rows of a table's figures; a collection (`documents`) shows its storage.
TableStatistics table_statistics(const db::driver::TableInfo& info, bool documents);

// The properties of a loaded structure, in their fixed order, absent ones left out.
std::vector<Pair> table_property_rows(const std::optional<std::string>& engine,
                                      const std::optional<std::string>& charset,
                                      const std::optional<std::string>& collation,
                                      std::optional<std::uint64_t> next_auto_increment);
// The pending statements as shown and copied: each with ";", joined by line feeds.
std::string pending_sql_text(const std::vector<std::string>& statements);

}  // namespace velmo::ui::content::details
