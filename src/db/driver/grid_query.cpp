/*
 * Names filter operators for messages, detects raw SQL among filter conditions and works out the
 * row a page starts at, with no state shared between calls.
 */
#include "db/driver/grid_query.h"

#include <limits>

namespace velmo::db::driver {

std::string_view filter_operator_name(FilterOperator op) {
    switch (op) {
        case FilterOperator::Eq:
            return "Eq";
        case FilterOperator::Ne:
            return "Ne";
        case FilterOperator::Lt:
            return "Lt";
        case FilterOperator::Le:
            return "Le";
        case FilterOperator::Gt:
            return "Gt";
        case FilterOperator::Ge:
            return "Ge";
        case FilterOperator::Contains:
            return "Contains";
        case FilterOperator::Like:
            return "Like";
        case FilterOperator::NotLike:
            return "NotLike";
        case FilterOperator::In:
            return "In";
        case FilterOperator::IsNull:
            return "IsNull";
        case FilterOperator::IsNotNull:
            return "IsNotNull";
        case FilterOperator::Between:
            return "Between";
        case FilterOperator::Raw:
            return "Raw";
    }
    // Reached only by a value outside the enumerators, such as 14 cast to the type, since each
    // case above returns.
    return "Unknown";
}

bool runs_user_sql(const std::vector<FilterCondition>& conditions) {
    for (const auto& condition : conditions)
        if (condition.op == FilterOperator::Raw) return true;
    return false;
}

std::uint64_t PageRequest::offset() const {
    // A given first row wins even when it is 0; page and page_size then play no part.
    if (first_row) return *first_row;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Dividing tests for overflow before multiplying, and the zero check keeps the division
    // defined. With page_size 100, page 184467440737095516 still fits and the next one gives max.
    if (page_size != 0 && page > max / page_size) return max;
    return page * page_size;
}

}  // namespace velmo::db::driver
