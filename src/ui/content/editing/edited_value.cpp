#include "ui/content/editing/edited_value.h"

#include <QString>
#include <charconv>
#include <cmath>
#include <string>

#include "db/sql/sqlite_affinity.h"
#include "lib/white_space.h"
#include "transfer/display.h"
#include "ui/content/grid/value_view.h"

namespace velmo::ui::content::editing {

using db::driver::CellKind;

namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// The text as a value of the original's kind, when it reads as one.
CellValue typed_like(const CellValue& original, std::string_view text) {
    switch (original.kind()) {
        case CellKind::Int:
            if (auto n = parse_number<std::int64_t>(text)) return CellValue::from_int(*n);
            break;
        case CellKind::UInt:
            if (auto n = parse_number<std::uint64_t>(text)) return CellValue::from_uint(*n);
            break;
        case CellKind::Float:
            if (auto n = parse_number<double>(text)) return CellValue::from_float(*n);
            break;
        case CellKind::DateTime:
            return CellValue::from_date_time(text);
        case CellKind::Bson: {
            // A document or array typed or pasted over one is typed text, as in the grid's own
            // editor: read over the value it replaces, its numbers keep that value's types.
            const auto trimmed = lib::trim_white_space(text);
            if (trimmed.starts_with('{') || trimmed.starts_with('['))
                return CellValue::from_text(text);
            return CellValue::from_bson(text);
        }
        default:
            break;
    }
    return CellValue::from_text(text);
}

// An infinity as SQLite reads a number from text: ASCII white space around it and one leading
// sign, '+' included, are taken.
std::optional<double> column_infinity(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    const auto number = parse_number<double>(text);
    if (!number || !std::isinf(*number)) return std::nullopt;
    return number;
}

}  // namespace

bool float_column(db::driver::SqlDialect dialect, std::string_view column_type) {
    if (dialect != db::driver::kDialectSqlite) return false;
    // INTEGER, REAL and NUMERIC keep an infinity typed as "9e999" as the number (INTEGER turns a
    // real that is no integer into REAL), while "Inf" stays text; TEXT and BLOB keep the text.
    const auto affinity = db::sql::sqlite_affinity(column_type);
    return affinity != db::sql::SqliteAffinity::Text && affinity != db::sql::SqliteAffinity::Blob;
}

CellValue typed_value(std::string_view text, bool in_float_column) {
    if (in_float_column)
        if (const auto number = column_infinity(text)) return CellValue::from_float(*number);
    return CellValue::from_text(text);
}

std::optional<CellValue> number_like(const CellValue& start, std::string_view text) {
    if (start.kind() == CellKind::Int) {
        if (auto n = parse_number<std::int64_t>(text)) return CellValue::from_int(*n);
    } else if (start.kind() == CellKind::Float) {
        if (auto n = parse_number<double>(text); n && std::isfinite(*n))
            return CellValue::from_float(*n);
    }
    return std::nullopt;
}

std::string editor_text(const CellValue& value) {
    if (value.is_null()) return {};
    return transfer::display::value_text(value);
}

std::optional<CellValue> inline_edit_value(const CellValue& start, std::string_view text,
                                           bool in_float_column) {
    if (!start.is_null() && text == editor_text(start)) return std::nullopt;
    CellValue value = dialog_value(start, text, in_float_column);
    // Its own value again is no change.
    if (start.kind() == CellKind::Float && value == start) return std::nullopt;
    return value;
}

CellValue dialog_value(const CellValue& start, std::string_view text, bool in_float_column) {
    // An infinity has no text every engine reads back as one (SQLite keeps "Inf" as a text): in
    // a float's cell or column it stays the number.
    std::optional<double> number;
    if (in_float_column) {
        number = column_infinity(text);
    } else if (start.kind() == CellKind::Float) {
        number = parse_number<double>(text);
        if (number && !std::isinf(*number)) number.reset();
    }
    if (!number) return CellValue::from_text(text);
    return CellValue::from_float(*number);
}

bool needs_dialog_editor(std::string_view column_type, const CellValue& value) {
    if (value.kind() == CellKind::Bytes) return true;
    if (value.kind() == CellKind::Bson) {
        const auto text = lib::trim_white_space(value.payload());
        if (text.starts_with('[') || text.starts_with('{')) return true;
    }
    if (!column_type.empty()) {
        const QString type =
            QString::fromUtf8(column_type.data(), static_cast<qsizetype>(column_type.size()))
                .toLower();
        for (const char* word : {"blob", "json", "binary"})
            if (type.contains(QLatin1StringView(word))) return true;
    }
    if (value.kind() != CellKind::Text) return false;
    const std::string_view text = value.payload();
    if (transfer::display::char_count(text) > 100) return true;
    if (text.find_first_of("\n\r") != std::string_view::npos) return true;
    const auto trimmed = lib::trim_white_space(text);
    const bool bracketed = (trimmed.starts_with('[') && trimmed.ends_with(']')) ||
                           (trimmed.starts_with('{') && trimmed.ends_with('}'));
    return bracketed && grid::value_view::parse_value(trimmed).has_value();
}

std::optional<CellValue> edited_value(const CellValue& original, const EditorOutcome& outcome,
                                      bool in_float_column) {
    if (outcome.set_null) {
        if (original.is_null()) return std::nullopt;
        return CellValue::null();
    }
    if (original.is_null()) {
        // No typing on a NULL cell leaves it NULL; typing, even down to empty, makes text.
        if (!outcome.typed) return std::nullopt;
        return typed_value(outcome.text, in_float_column);
    }
    if (outcome.text == editor_text(original)) return std::nullopt;
    CellValue value = typed_value(outcome.text, in_float_column);
    if (value.kind() != CellKind::Float) value = typed_like(original, outcome.text);
    // "1.50" for 1.5 reads as the same number: no change.
    if (value == original) return std::nullopt;
    return value;
}

}  // namespace velmo::ui::content::editing
