#pragma once

// A cell of a DuckDB UNION column keeps its member's kind but not its name, and a written literal
// lands in whichever member DuckDB casts it to. A value goes back as it came only when one member
// alone reads as its kind and DuckDB casts its literal into that member.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"

namespace velmo::db::duckdb {

struct UnionMember {
    std::string name;
    std::string type;
};

// The members of a "UNION(name TYPE, ...)" type; none when the type is no UNION.
std::optional<std::vector<UnionMember>> union_members(std::string_view type);

// Whether the values of a member of `member_type` can read as a cell of `kind`.
bool member_reads_as(std::string_view member_type, driver::CellKind kind);

}  // namespace velmo::db::duckdb
