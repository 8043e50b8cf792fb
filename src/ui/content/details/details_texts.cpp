/*
 * Turns cell values, row fields and table figures into the strings and small structs the panel
 * draws, touching no widget and keeping no state between calls. `field_value_mode` picks the
 * control of a field, and a text function then supplies what that control shows: editor text and
 * placeholder, read-only text, or a button label. Three states have to stay apart on the way: no
 * value at all (the column default), a NULL cell, and a Bson cell with an empty payload, which is
 * a field its document lacks. The row's JSON leaves out the first and the last of these but writes
 * NULL.
 */
#include "ui/content/details/details_texts.h"

#include <QString>
#include <nlohmann/json.hpp>

#include "lib/fuzzy/search_fold.h"
#include "lib/i18n.h"
#include "transfer/display.h"
#include "transfer/fields.h"
#include "ui/content/overview/overview_figures.h"

namespace velmo::ui::content::details {

namespace display = transfer::display;
using db::driver::CellKind;

namespace {

constexpr std::string_view kDash = "\u2014";

std::string text_or_key(std::string_view key) {
    return lib::i18n::t(key);
}

// The first character is checked before parsing, so ordinary text never pays for a parse. The
// `false` argument turns exceptions off: text such as "[draft" gives a discarded value and counts
// as plain text.
bool parses_as_container(std::string_view text) {
    const auto trimmed = display::trim(text);
    if (!trimmed.starts_with('{') && !trimmed.starts_with('[')) return false;
    const auto parsed = nlohmann::json::parse(trimmed, nullptr, false);
    return !parsed.is_discarded() && (parsed.is_object() || parsed.is_array());
}

// A missing figure becomes a dash, so it can be told from a real zero.
std::string bytes_or_dash(const std::optional<std::uint64_t>& value) {
    return value ? overview::format_bytes(*value) : std::string(kDash);
}

std::string count_or_dash(const std::optional<std::uint64_t>& value) {
    return value ? overview::format_thousands(*value) : std::string(kDash);
}

// An empty Bson payload marks the absent field; an empty Text payload is a real empty string and
// does not count here.
bool absent_from_document(const CellValue& value) {
    return value.kind() == CellKind::Bson && value.payload().empty();
}

// The value of the field's line in the row's JSON: none for a defaulted new cell or a field the
// document lacks.
const CellValue* row_json_value(const RowDetailField& field) {
    // The returned pointer looks into `field`, so it is good only as long as the caller's field
    // list is.
    if (!field.value || absent_from_document(*field.value)) return nullptr;
    return &*field.value;
}

}  // namespace

std::string row_json_text(const std::vector<RowDetailField>& fields) {
    std::string lines;
    for (const auto& field : fields) {
        const CellValue* value = row_json_value(field);
        if (!value) continue;
        // The separator depends on what has been written, not on the field's index, so a skipped
        // first field leaves no stray comma.
        if (!lines.empty()) lines += ",\n";
        lines += transfer::json_field_line(field.name, value);
    }
    if (lines.empty()) return "{}";
    return "{\n" + lines + "\n}";
}

std::expected<std::string, std::string> row_json_copy(const std::vector<RowDetailField>& fields,
                                                      const grid::GridState& source) {
    std::string text = "{";
    for (const auto& field : fields) {
        const CellValue* value = row_json_value(field);
        if (!value) continue;
        // A size of 1 means only the opening brace is there: the first written field gets a line
        // feed, each later one a comma before it. The same test at the end turns a row with
        // nothing written into "{}".
        text += text.size() == 1 ? "\n  " : ",\n  ";
        // The first name or value that is refused ends the whole copy; the text built so far is
        // dropped, so the caller gets a full object or a reason, never a part.
        if (!transfer::put_json_name(field.name, text))
            return std::unexpected(transfer::json_name_refusal(field.name));
        text += ": ";
        const std::string& type = source.column_type(field.column);
        const auto form = transfer::csv_form(source.dialect, type);
        if (!transfer::put_json_value(value, form, text))
            return std::unexpected(transfer::json_value_refusal(*value, form, field.name, type));
    }
    return text.size() == 1 ? "{}" : text + "\n}";
}

// The order of the checks decides. A row that cannot be edited wins over everything, and bytes go
// to the large editor even during an edit. The length and container checks are skipped while the
// field is being edited, so typing "{}" does not swap the editor away under the cursor. A column
// with choices still gets the large editor when its present value is too long or is JSON.
FieldValueMode field_value_mode(bool row_editable, const RowDetailField& field, bool being_edited) {
    if (!row_editable) return FieldValueMode::ReadOnly;
    if (field.value && field.value->kind() == CellKind::Bytes) return FieldValueMode::Large;
    if (!being_edited && field.value) {
        const CellKind kind = field.value->kind();
        const std::string_view text = field.value->payload();
        if (kind == CellKind::Text || kind == CellKind::DateTime) {
            // Exactly 10000 characters still edit inline; 10001 do not.
            if (display::char_count(text) > kInlineTextChars) return FieldValueMode::Large;
            if (parses_as_container(text)) return FieldValueMode::Large;
        } else if (kind == CellKind::Bson) {
            // Bson is judged by its first non-blank character alone, without a parse: {"a":1} goes
            // to the large editor, while 42 or a quoted string stays inline.
            const auto start = text.find_first_not_of(" \t\r\n\f\v");
            if (start != std::string_view::npos && (text[start] == '[' || text[start] == '{'))
                return FieldValueMode::Large;
        }
    }
    return field.choices ? FieldValueMode::Enum : FieldValueMode::Inline;
}

std::string cell_edit_text(const CellValue& value) {
    switch (value.kind()) {
        case CellKind::Null:
            return {};
        case CellKind::Text:
        case CellKind::DateTime:
            return std::string(value.payload());
        case CellKind::Bson: {
            // Bson is parsed and written again with two-space indentation, so {"a":1} becomes
            // three lines. A payload that does not parse is shown as it is, and the `replace`
            // handler keeps invalid UTF-8 from throwing in `dump`.
            const auto parsed = nlohmann::json::parse(value.payload(), nullptr, false);
            if (parsed.is_discarded()) return std::string(value.payload());
            return parsed.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        case CellKind::Bytes:
            return display::hex_text(value.payload());
        default:
            return display::value_text(value);
    }
}

// An empty editor over NULL or the default is no change, since both already show as empty text.
// Clearing a cell that held "abc" is one.
bool edit_text_differs(const std::optional<CellValue>& initial, std::string_view text) {
    if (!initial || initial->is_null()) return !text.empty();
    // The comparison uses the editor's form of the value, not its payload. Otherwise Bson that was
    // merely indented for display would count as edited before a key was pressed.
    return text != cell_edit_text(*initial);
}

std::string editor_placeholder(const std::optional<CellValue>& value) {
    if (!value) return "DEFAULT";
    if (value->is_null()) return "NULL";
    if (value->kind() == CellKind::Text && value->payload().empty()) return "EMPTY";
    if (absent_from_document(*value)) return text_or_key("shell.details.absent_field_hint");
    return {};
}

// Markers and the byte preview come back muted, and callers use that to tell the word NULL from a
// text cell that really holds "NULL".
ValueText value_area_text(const std::optional<CellValue>& value) {
    if (!value) return {"DEFAULT", true};
    switch (value->kind()) {
        case CellKind::Null:
            return {"NULL", true};
        case CellKind::Bytes:
            return {display::hex_preview(value->payload(), 64), true};
        case CellKind::Text:
            if (value->payload().empty()) return {"EMPTY", true};
            break;
        case CellKind::Bson:
            if (value->payload().empty())
                return {text_or_key("shell.details.absent_field_hint"), true};
            break;
        default:
            break;
    }
    // Kinds that hold a payload show it unchanged, so Bson is not indented here as it is in the
    // editor. The other kinds are formatted from their value.
    const std::string shown =
        value->holds_payload() ? std::string(value->payload()) : display::value_text(*value);
    return {display::truncate_chars(shown, kValueDisplayChars).first, false};
}

// Unlike the editor's text, this gives "NULL" for a null cell and leaves Bson as stored. Bytes are
// written without the 64 limit that the read-only area sets.
std::string value_copy_text(const CellValue& value) {
    switch (value.kind()) {
        case CellKind::Null:
            return "NULL";
        case CellKind::Bytes:
            return display::hex_preview(value.payload(), std::nullopt);
        case CellKind::Text:
        case CellKind::DateTime:
        case CellKind::Bson:
            return std::string(value.payload());
        default:
            return display::value_text(value);
    }
}

std::string enum_button_label(const std::optional<CellValue>& value) {
    if (!value) return "DEFAULT";
    return value_copy_text(*value);
}

std::string type_label(std::string_view short_type, bool primary_key) {
    if (!primary_key) return std::string(short_type);
    if (short_type.empty()) return "PK";
    return std::string(short_type) + " \u00b7 PK";
}

// Text that is not empty starts at one line, and a line feed adds one only if something follows
// it: "a\nb\n" counts two lines, not three.
bool foldable(std::string_view shown) {
    std::size_t lines = shown.empty() ? 0 : 1;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i] == '\n' && i + 1 < shown.size()) ++lines;
    return lines >= 7 || display::char_count(shown) >= 241;
}

std::string search_query(std::string_view typed) {
    return lib::search_fold(display::trim(typed));
}

// `query` is expected in the form `search_query` gives. An empty one matches every field, so
// clearing the search shows them all again.
bool field_matches(std::string_view field_name, std::string_view query) {
    return query.empty() || lib::search_holds(field_name, query);
}

// For "  a\r\n\n" the first pass drops the carriage return and gives indent 2 with "a", and the
// second gives an empty line. The position then equals the size and the loop ends, so the final
// line feed adds nothing.
std::vector<IndentedLine> indented_lines(std::string_view text) {
    std::vector<IndentedLine> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        // A line of blanks alone becomes an empty line with no indent.
        const std::string_view rest = display::trim(line).empty() ? std::string_view{} : line;
        // Leading white space in bytes (multi-byte blanks count each byte).
        std::size_t indent = 0;
        if (!rest.empty()) {
            const std::string_view trimmed = display::trim(line);
            // This subtraction needs `trim` to return a view into `line` itself, not a copy. Only
            // the leading blanks are cut off; trailing ones stay in the text.
            indent = static_cast<std::size_t>(trimmed.data() - line.data());
            out.push_back({indent, std::string(line.substr(indent))});
        } else {
            out.push_back({0, {}});
        }
        // After the last line `end` is the text's size, so this steps past it and stops the loop.
        at = end + 1;
    }
    return out;
}

std::vector<EnumItem> enum_menu_items(const std::vector<std::string>& choices,
                                      const std::optional<CellValue>& current) {
    std::vector<EnumItem> items;
    items.reserve(choices.size() + 1);
    // Only a Text cell can mark a choice as selected; for a default, a NULL or another kind no
    // item is.
    const bool text = current && current->kind() == CellKind::Text;
    for (const auto& choice : choices)
        items.push_back({choice, text && current->payload() == choice});
    items.push_back({std::nullopt, false});
    return items;
}

TableStatistics table_statistics(const db::driver::TableInfo& info, bool documents) {
    TableStatistics out;
    const auto t = [](std::string_view key) { return text_or_key(key); };
    if (!documents) {
        out.tiles = {{t("shell.details.data_size"), bytes_or_dash(info.table_size)},
                     {t("shell.details.index_size"), bytes_or_dash(info.index_size)},
                     {t("shell.details.total_size"), bytes_or_dash(info.total_size)},
                     {t("shell.details.estimated_rows"), count_or_dash(info.row_estimate)}};
    } else {
        std::optional<std::uint64_t> storage;
        // Storage is the total less the indexes: 100 and 30 give 70. The figures are unsigned, so
        // a total of 20 with indexes of 30 is held at 0 instead of wrapping to a huge number. If
        // either figure is missing, the tile shows a dash.
        if (info.index_size && info.total_size)
            storage = *info.total_size > *info.index_size ? *info.total_size - *info.index_size : 0;
        out.tiles = {{t("shell.details.doc_data_size"), bytes_or_dash(info.table_size)},
                     {t("shell.details.storage_size"), bytes_or_dash(storage)},
                     {t("shell.details.index_size"), bytes_or_dash(info.index_size)},
                     {t("shell.details.disk_usage"), bytes_or_dash(info.total_size)}};
        out.rows.emplace_back(t("shell.details.estimated_docs"), count_or_dash(info.row_estimate));
    }
    // A comment of blanks alone gets no row; any other is shown untrimmed.
    if (info.comment && !display::trim(*info.comment).empty())
        out.rows.emplace_back(t("shell.details.comment"), *info.comment);
    return out;
}

std::vector<Pair> table_property_rows(const std::optional<std::string>& engine,
                                      const std::optional<std::string>& charset,
                                      const std::optional<std::string>& collation,
                                      std::optional<std::uint64_t> next_auto_increment) {
    std::vector<Pair> rows;
    if (engine) rows.emplace_back(text_or_key("shell.details.engine"), *engine);
    if (charset) rows.emplace_back(text_or_key("shell.details.charset"), *charset);
    if (collation) rows.emplace_back(text_or_key("shell.details.collation"), *collation);
    if (next_auto_increment)
        rows.emplace_back(text_or_key("shell.details.next_auto_increment"),
                          std::to_string(*next_auto_increment));
    return rows;
}

std::string pending_sql_text(const std::vector<std::string>& statements) {
    std::string out;
    for (const auto& statement : statements) {
        if (!out.empty()) out += '\n';
        out += statement + ";";
    }
    return out;
}

}  // namespace velmo::ui::content::details
