#pragma once

// What the filter bar holds before it is applied: rows of column, operator and value texts, and
// the raw WHERE text. Turning a draft into conditions checks it; values stay values (bound by the
// statement builder), and only the raw text is SQL, the user's own.

#include <expected>
#include <string>
#include <vector>

#include "db/driver/grid_query.h"

namespace velmo::ui::content::table_tab {

struct FilterRow {
    std::string column;
    db::driver::FilterOperator op = db::driver::FilterOperator::Eq;
    std::string value;
    std::string second_value;  // Between's upper bound
    bool enabled = true;

    friend bool operator==(const FilterRow&, const FilterRow&) = default;
};

struct FilterDraft {
    std::vector<FilterRow> rows;
    std::string raw_where;

    bool empty() const;
    friend bool operator==(const FilterDraft&, const FilterDraft&) = default;
};

// How many values an operator takes: 0 (IS NULL), 1, 2 (Between), or a list (In).
enum class ValueArity { None, One, Two, List };
ValueArity value_arity(db::driver::FilterOperator op);

// The operators a filter row offers, in menu order, and their labels (= ≠ < ≤ > ≥ Contains ...,
// the bar's menu and the summary chips alike).
const std::vector<db::driver::FilterOperator>& row_operators();
std::string operator_label(db::driver::FilterOperator op);

// An enabled row that gives a condition once checked; a row left blank without a column gives
// none and is skipped.
bool gives_condition(const FilterRow& row);

// The conditions of the enabled rows and the raw WHERE (last); an error names the faulty row.
std::expected<std::vector<db::driver::FilterCondition>, std::string> build_conditions(
    const FilterDraft& draft);

}  // namespace velmo::ui::content::table_tab
