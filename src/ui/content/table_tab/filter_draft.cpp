/*
 * Turns filter rows into conditions, and a condition's values back into display text.
 * collect_conditions passes each enabled row to parse_row, which settles blank rows and missing
 * columns and leaves the value text to parse_values, where the operator decides how the text is
 * read. A failure comes back as a translated message in std::expected, and parse_row adds the row
 * number to what parse_values reports. Apart from the constant operator list, nothing is kept
 * between calls.
 */
#include "ui/content/table_tab/filter_draft.h"

#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::content::table_tab {

using db::driver::CellValue;
using db::driver::FilterCondition;
using db::driver::FilterOperator;

// The default covers the plain comparisons and also Raw, which parse_values handles before it asks
// for an arity. A new operator counts as taking one value until it gets a case here.
ValueArity value_arity(FilterOperator op) {
    switch (op) {
        case FilterOperator::IsNull:
        case FilterOperator::IsNotNull:
            return ValueArity::None;
        case FilterOperator::Between:
            return ValueArity::Two;
        case FilterOperator::In:
            return ValueArity::List;
        default:
            return ValueArity::One;
    }
}

// Raw is left out because a row turns raw through its column, not through this list. The vector is
// built on the first call and lives on, so the returned reference stays valid.
const std::vector<FilterOperator>& row_operators() {
    static const std::vector<FilterOperator> ops{
        FilterOperator::Eq,       FilterOperator::Ne,     FilterOperator::Lt,
        FilterOperator::Le,       FilterOperator::Gt,     FilterOperator::Ge,
        FilterOperator::Contains, FilterOperator::Like,   FilterOperator::NotLike,
        FilterOperator::In,       FilterOperator::IsNull, FilterOperator::IsNotNull,
        FilterOperator::Between};
    return ops;
}

std::string operator_label(FilterOperator op) {
    switch (op) {
        case FilterOperator::Eq:
            return "=";
        case FilterOperator::Ne:
            return "≠";
        case FilterOperator::Lt:
            return "<";
        case FilterOperator::Le:
            return "≤";
        case FilterOperator::Gt:
            return ">";
        case FilterOperator::Ge:
            return "≥";
        case FilterOperator::Contains:
            return lib::i18n::t("table.filter.op_contains");
        case FilterOperator::Like:
            return "LIKE";
        case FilterOperator::NotLike:
            return "NOT LIKE";
        case FilterOperator::In:
            return "IN";
        case FilterOperator::IsNull:
            return "IS NULL";
        case FilterOperator::IsNotNull:
            return "IS NOT NULL";
        case FilterOperator::Between:
            return "BETWEEN";
        case FilterOperator::Raw:
            return "?";
    }
    // Reached only by a value that no case names. With no default above, a compiler can warn when
    // an enumerator lacks a label.
    return "?";
}

namespace {

using lib::i18n::t;

// "a, , b," -> a and b: pieces trimmed, empty ones dropped, quotes not special.
std::vector<CellValue> split_list(std::string_view text) {
    std::vector<CellValue> values;
    std::size_t start = 0;
    while (true) {
        // A text without a comma is one piece; an empty text is one empty piece, so the list comes
        // back empty.
        const auto comma = text.find(',', start);
        const auto item = lib::trim_white_space(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!item.empty()) values.push_back(CellValue::from_text(item));
        if (comma == std::string_view::npos) break;
        // After a comma at the very end, start equals the text's size, which substr still accepts;
        // the empty piece is then dropped.
        start = comma + 1;
    }
    return values;
}

}  // namespace

std::expected<std::vector<CellValue>, std::string> parse_values(FilterOperator op,
                                                                std::string_view text) {
    // Raw has to be taken before the switch: its arity is One, which would keep the outer spaces
    // and let a blank condition through.
    if (op == FilterOperator::Raw) {
        const auto raw = lib::trim_white_space(text);
        if (raw.empty()) return std::unexpected(t("table.filter.raw_empty"));
        return std::vector<CellValue>{CellValue::from_text(raw)};
    }
    switch (value_arity(op)) {
        case ValueArity::None:
            return std::vector<CellValue>{};
        case ValueArity::One:
            // Exactly as typed: an empty text compares with the empty text.
            return std::vector<CellValue>{CellValue::from_text(text)};
        case ValueArity::Two: {
            auto values = split_list(text);
            // Counted after empty pieces are dropped: "1,,5" gives two values and passes, while
            // "1,2,3" gives three and fails.
            if (values.size() != 2) return std::unexpected(t("table.filter.between_needs_two"));
            return values;
        }
        case ValueArity::List: {
            auto values = split_list(text);
            // Commas and spaces alone, such as " , ", leave no value and end here.
            if (values.empty()) return std::unexpected(t("table.filter.in_needs_value"));
            return values;
        }
    }
    return std::vector<CellValue>{};
}

std::expected<std::optional<FilterCondition>, std::string> parse_row(const FilterRow& row,
                                                                     std::size_t index) {
    // Messages count rows from 1, so index 2 is named as row 3.
    const std::size_t n = index + 1;
    // Trimming only decides whether the row is blank. The untrimmed text goes to parse_values, so
    // "=" with " a " keeps its spaces.
    const bool blank = lib::trim_white_space(row.value).empty();
    std::string column;
    if (row.op != FilterOperator::Raw) {
        // A row with a column always counts; a value without one is a mistake.
        if (!row.column) {
            // This holds for operators without a value too: IS NULL with no column and no text is
            // skipped, not reported.
            if (blank) return std::nullopt;
            return std::unexpected(t("table.filter.no_column", {{"n", n}}));
        }
        column = *row.column;
    } else if (blank) {
        // A blank raw row is skipped here, so the empty-text message of parse_values never comes
        // from a row.
        return std::nullopt;
    }
    auto values = parse_values(row.op, row.value);
    if (!values)
        return std::unexpected(t("table.filter.row_error", {{"n", n}, {"err", values.error()}}));
    // A raw condition leaves with an empty column, since its text is the whole condition.
    return FilterCondition{std::move(column), std::move(*values), row.op};
}

std::expected<std::vector<FilterCondition>, std::string> collect_conditions(
    const std::vector<FilterRow>& rows) {
    std::vector<FilterCondition> conditions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Skipped before parsing, so a mistake in a disabled row cannot block the others.
        if (!rows[i].enabled) continue;
        auto condition = parse_row(rows[i], i);
        if (!condition) return std::unexpected(std::move(condition.error()));
        // The expected holds an optional: a blank row succeeds with an empty one and adds nothing.
        // If every row is blank or disabled, the result is an empty list, not an error.
        if (auto& found = *condition) conditions.push_back(std::move(*found));
    }
    return conditions;
}

std::string values_text(const FilterCondition& condition) {
    std::string text;
    for (const auto& value : condition.values) {
        if (!text.empty()) text += ", ";
        text += db::driver::cell_display_text(value);
    }
    return text;
}

}  // namespace velmo::ui::content::table_tab
