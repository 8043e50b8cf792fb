#pragma once

// What a table tab asks of a table: filter conditions, one sort column and the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"

namespace velmo::db::driver {

enum class FilterOperator : std::uint8_t {
    Eq = 0,
    Ne = 1,
    Lt = 2,
    Le = 3,
    Gt = 4,
    Ge = 5,
    Contains = 6,
    Like = 7,
    NotLike = 8,
    In = 9,
    IsNull = 10,
    IsNotNull = 11,
    Between = 12,
    Raw = 13,  // the single value holds an SQL condition; the column is not used
};

// The operator's name as messages show it: "Eq", "Ne", ..., "Raw".
std::string_view filter_operator_name(FilterOperator op);

struct FilterCondition {
    std::string column;  // unquoted
    std::vector<CellValue> values;
    FilterOperator op = FilterOperator::Eq;
    // The column's type as the engine names it, empty when unknown: a value typed as text then
    // compares as a value of that type.
    std::string column_type{};

    friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

enum class SortDirection : std::uint8_t { Ascending = 0, Descending = 1 };

struct SortSpec {
    std::string column;
    SortDirection direction = SortDirection::Ascending;

    friend bool operator==(const SortSpec&, const SortSpec&) = default;
};

struct GridQuery {
    std::vector<FilterCondition> conditions;
    std::optional<SortSpec> sort;
    // PostgreSQL: the table's own rows, without those of the tables inheriting it (ONLY).
    bool own_rows_only = false;

    friend bool operator==(const GridQuery&, const GridQuery&) = default;
};

// True when a condition is the user's own SQL: a pooled connection that ran it may carry
// settings, a role or locks it took, and must be reset before it serves anyone else.
bool runs_user_sql(const std::vector<FilterCondition>& conditions);

// One page of a table: the filter and sort, the page size and the page number from 0, or the
// first row itself where the page starts off the page grid.
struct PageRequest {
    GridQuery query;
    std::uint64_t page_size = 0;
    std::uint64_t page = 0;
    std::optional<std::uint64_t> first_row = std::nullopt;

    // Saturates instead of wrapping; the page builder refuses offsets past the signed range.
    std::uint64_t offset() const;

    friend bool operator==(const PageRequest&, const PageRequest&) = default;
};

}  // namespace velmo::db::driver
