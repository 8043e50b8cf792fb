#pragma once

// The filter bar's rows and how they become conditions: a row holds a column (or none), an
// operator and the text typed in its value input; checking it gives a condition, a message, or
// nothing (a blank row). Values stay values (bound by the statement builder); only a raw row's
// text is SQL, the user's own.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/grid_query.h"

namespace velmo::ui::content::table_tab {

struct FilterRow {
    std::uint64_t id = 0;
    std::optional<std::string> column;  // none: no column chosen yet
    db::driver::FilterOperator op = db::driver::FilterOperator::Eq;
    std::string value;  // the text of the row's value input
    bool enabled = true;

    friend bool operator==(const FilterRow&, const FilterRow&) = default;
};

// How many values an operator takes: 0 (IS NULL), 1, 2 (Between), or a list (In).
enum class ValueArity { None, One, Two, List };
ValueArity value_arity(db::driver::FilterOperator op);

// The operators a filter row offers, in menu order, and their labels (= ≠ < ≤ > ≥ Contains ...,
// the bar's menu and the summary chips alike).
const std::vector<db::driver::FilterOperator>& row_operators();
std::string operator_label(db::driver::FilterOperator op);

// A value text read for an operator: one value as typed, the comma-separated pieces of IN and
// BETWEEN, none for IS NULL, the trimmed text of a raw condition; or what is wrong with it.
std::expected<std::vector<db::driver::CellValue>, std::string> parse_values(
    db::driver::FilterOperator op, std::string_view text);

// One row checked at its place in the bar (index from 0): its condition, none when the row is
// blank and is skipped, or the message that names it.
std::expected<std::optional<db::driver::FilterCondition>, std::string> parse_row(
    const FilterRow& row, std::size_t index);

// The conditions of the enabled rows in order; the first message stops the walk. Disabled rows
// still count in the row numbers the messages give.
std::expected<std::vector<db::driver::FilterCondition>, std::string> collect_conditions(
    const std::vector<FilterRow>& rows);

// A condition's values as the bar shows them: their display texts joined with ", ".
std::string values_text(const db::driver::FilterCondition& condition);

}  // namespace velmo::ui::content::table_tab
