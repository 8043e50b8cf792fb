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

// "a, b ,c" -> three values; an empty item is kept as the empty text.
std::vector<CellValue> split_list(const std::string& text) {
    std::vector<CellValue> values;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        const auto item = lib::trim_white_space(std::string_view(text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        values.push_back(CellValue::from_text(item));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return values;
}

}  // namespace

std::expected<std::vector<FilterCondition>, std::string> build_conditions(
    const FilterDraft& draft) {
    std::vector<FilterCondition> conditions;
    for (std::size_t i = 0; i < draft.rows.size(); ++i) {
        const FilterRow& row = draft.rows[i];
        if (!row.enabled) continue;
        if (row.column.empty())
            return std::unexpected("Filter " + std::to_string(i + 1) + ": choose a column");
        FilterCondition c{row.column, {}, row.op};
        switch (value_arity(row.op)) {
            case ValueArity::None:
                break;
            case ValueArity::One:
                c.values.push_back(CellValue::from_text(row.value));
                break;
            case ValueArity::Two:
                c.values.push_back(CellValue::from_text(row.value));
                c.values.push_back(CellValue::from_text(row.second_value));
                break;
            case ValueArity::List:
                c.values = split_list(row.value);
                break;
        }
        conditions.push_back(std::move(c));
    }
    const auto raw = lib::trim_white_space(draft.raw_where);
    if (!raw.empty()) conditions.push_back({"", {CellValue::from_text(raw)}, FilterOperator::Raw});
    return conditions;
}

}  // namespace velmo::ui::content::table_tab
