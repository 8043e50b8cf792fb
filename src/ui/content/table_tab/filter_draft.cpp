#include "ui/content/table_tab/filter_draft.h"

#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::content::table_tab {

using db::driver::CellValue;
using db::driver::FilterCondition;
using db::driver::FilterOperator;

bool FilterDraft::empty() const {
    for (const auto& row : rows) {
        if (row.enabled && !row.column.empty()) return false;
    }
    return lib::trim_white_space(raw_where).empty();
}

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
    return "?";
}

namespace {

using lib::i18n::t;

// "a, , b," -> a and b: pieces trimmed, empty ones dropped, quotes not special.
std::vector<CellValue> split_list(const std::string& text) {
    std::vector<CellValue> values;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        const auto item = lib::trim_white_space(std::string_view(text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty()) values.push_back(CellValue::from_text(item));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return values;
}

// A row's values for its operator, or what is wrong with them.
std::expected<std::vector<CellValue>, std::string> row_values(const FilterRow& row) {
    switch (value_arity(row.op)) {
        case ValueArity::None:
            return std::vector<CellValue>{};
        case ValueArity::One:
            // Exactly as typed: an empty text compares with the empty text.
            return std::vector<CellValue>{CellValue::from_text(row.value)};
        case ValueArity::Two: {
            // Both bounds in the first field ("10, 20"), or one in each.
            auto values = split_list(row.value);
            for (auto& more : split_list(row.second_value)) values.push_back(std::move(more));
            if (values.size() != 2) return std::unexpected(t("table.filter.between_needs_two"));
            return values;
        }
        case ValueArity::List: {
            auto values = split_list(row.value);
            if (values.empty()) return std::unexpected(t("table.filter.in_needs_value"));
            return values;
        }
    }
    return std::vector<CellValue>{};
}

}  // namespace

bool gives_condition(const FilterRow& row) {
    return row.enabled && (!row.column.empty() || !lib::trim_white_space(row.value).empty() ||
                           !lib::trim_white_space(row.second_value).empty());
}

std::expected<std::vector<FilterCondition>, std::string> build_conditions(
    const FilterDraft& draft) {
    std::vector<FilterCondition> conditions;
    for (std::size_t i = 0; i < draft.rows.size(); ++i) {
        const FilterRow& row = draft.rows[i];
        if (!gives_condition(row)) continue;
        // Disabled rows still count: the number is the row's place in the bar.
        const std::size_t n = i + 1;
        // A value without a column is a mistake.
        if (row.column.empty()) return std::unexpected(t("table.filter.no_column", {{"n", n}}));
        auto values = row_values(row);
        if (!values)
            return std::unexpected(
                t("table.filter.row_error", {{"n", n}, {"err", values.error()}}));
        conditions.push_back(FilterCondition{row.column, std::move(*values), row.op});
    }
    const auto raw = lib::trim_white_space(draft.raw_where);
    if (!raw.empty()) conditions.push_back({"", {CellValue::from_text(raw)}, FilterOperator::Raw});
    return conditions;
}

}  // namespace velmo::ui::content::table_tab
